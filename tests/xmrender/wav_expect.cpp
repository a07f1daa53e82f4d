/*
 * Builds WAV files of 16-bit stereo PCM around given sample bytes: Le32 and Le16 write
 * little-endian fields, Wav lays out the RIFF, fmt and data chunk headers, and the two public
 * functions choose the sizes.
 */
#include "tests/xmrender/wav_expect.h"

namespace {

void Le32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void Le16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
}

std::string Wav(const std::string& pcm, uint32_t rate, uint32_t riffSize, uint32_t dataSize) {
    constexpr uint16_t PCM_FORMAT = 1, CHANNELS = 2, BITS = 16;
    constexpr uint32_t FMT_SIZE = 16;
    std::string s = "RIFF";
    Le32(s, riffSize);
    s += "WAVEfmt ";
    Le32(s, FMT_SIZE);
    Le16(s, PCM_FORMAT);
    Le16(s, CHANNELS);
    Le32(s, rate);
    Le32(s, rate * FRAME_BYTES);
    Le16(s, FRAME_BYTES);
    Le16(s, BITS);
    s += "data";
    Le32(s, dataSize);
    return s + pcm;
}

}  // namespace

std::string WavAround(const std::string& pcm, uint32_t rate) {
    // 4 bytes for WAVE, 24 for the fmt chunk and 8 for the data chunk header; 1000 PCM bytes give
    // a RIFF size of 1036 and a data size of 1000.
    constexpr uint32_t HEADER_AFTER_RIFF_SIZE = 36;
    return Wav(pcm, rate, HEADER_AFTER_RIFF_SIZE + static_cast<uint32_t>(pcm.size()), static_cast<uint32_t>(pcm.size()));
}

std::string StreamingWavAround(const std::string& pcm) { return Wav(pcm, RATE, STREAMING_SIZE, STREAMING_SIZE); }
