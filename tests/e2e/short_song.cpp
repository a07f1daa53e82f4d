// short_song: writes a short XM song to the file named on the command line, for the end-to-end tests
// that play a file through to its end (a pass of the embedded song takes minutes). Two channels of
// looped tones, a new note every few rows; exit code 0 when the file was written.
#include <cstdio>
#include <vector>

#include "tools/xmwriter/xmwriter.h"

namespace {

constexpr int CHANNELS = 2;
constexpr int ROWS = 24;           // at speed 6 and 125 BPM, 2.88 s
constexpr int ROWS_PER_NOTE = 4;
constexpr int WAVE_FRAMES = 32;    // one period of the looped tone
constexpr int WAVE_LOW = -64;      // a ramp over half the 8-bit range
constexpr int WAVE_STEP = 4;
constexpr uint8_t MELODY[] = {49, 53, 56, 61, 56, 53};  // C-4 E-4 G-4 C-5 G-4 E-4
constexpr uint8_t BASS_NOTE = 37;  // C-3
constexpr uint8_t LEFT = 64;
constexpr uint8_t RIGHT = 192;

xmw::InstrumentSpec Tone(uint8_t pan) {
    xmw::SampleSpec sample;
    for (int i = 0; i < WAVE_FRAMES; ++i) sample.frames.push_back(static_cast<int16_t>(WAVE_LOW + i * WAVE_STEP));
    sample.loop = xmw::FORWARD_LOOP;
    sample.loopLength = WAVE_FRAMES;
    sample.pan = pan;
    xmw::InstrumentSpec instrument;
    instrument.name = "tone";
    instrument.samples.push_back(sample);
    return instrument;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: short_song FILE.xm\n");
        return 2;
    }
    xmw::ModuleSpec song;
    song.name = "short song";
    song.channels = CHANNELS;
    song.orders = {0};
    song.instruments = {Tone(LEFT), Tone(RIGHT)};
    xmw::PatternSpec pattern;
    pattern.rows = ROWS;
    for (int row = 0; row < ROWS; row += ROWS_PER_NOTE) {
        xmw::Cell& melody = xmw::At(pattern, row, 0, CHANNELS);
        melody.note = MELODY[row / ROWS_PER_NOTE % sizeof MELODY];
        melody.instrument = 1;
    }
    xmw::Cell& bass = xmw::At(pattern, 0, 1, CHANNELS);
    bass.note = BASS_NOTE;
    bass.instrument = 2;
    song.patterns.push_back(pattern);

    const std::vector<uint8_t> image = xmw::WriteXm(song);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "short_song: %s could not be written\n", argv[1]);
        return 1;
    }
    return 0;
}
