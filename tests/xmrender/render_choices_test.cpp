// What xmrender renders beyond one file in 16-bit: several files at once, one stem per channel, the
// wider sample formats, channel choices, a start order and passes without end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/xmrender/run_tool.h"
#include "tests/xmrender/wav_expect.h"

namespace {

const std::string SONG = XMSOLO_SOURCE_DIR "/assets/song.xm";
// ReadWav accepts only the fixed 44-byte layout: the RIFF header, a 16-byte "fmt " chunk at byte
// 12, and the "data" chunk header at byte 36.
constexpr size_t HEADER_BYTES = 44;
// Used both to name the stems ch01 to ch26 and to bound how far their sum may drift from the mix.
constexpr int SONG_CHANNELS = 26;

// Holds the header fields of a WAV file and the bytes that follow the header. Everything stays
// zero or empty when ReadWav rejects the header.
struct Wav {
    uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0, byteRate = 0, dataBytes = 0;
    std::string data;
};

// Reads an unsigned little-endian value of 1 to 4 bytes starting at `at`, taking the highest byte
// first and shifting it up. For example, the bytes 0x34 0x12 give 0x1234. The caller must make
// sure that at + bytes fits in s.
uint32_t Le(const std::string& s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

// A file that is too short, or whose chunk tags differ, returns an empty Wav. Samples then yields
// no values, so the size assertions that follow fail instead of reading garbage.
Wav ReadWav(const std::string& bytes) {
    Wav w;
    if (bytes.size() < HEADER_BYTES || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0 ||
        bytes.compare(36, 4, "data") != 0)
        return w;
    w.format = static_cast<uint16_t>(Le(bytes, 20, 2));
    w.channels = static_cast<uint16_t>(Le(bytes, 22, 2));
    w.rate = Le(bytes, 24, 4);
    w.byteRate = Le(bytes, 28, 4);
    w.blockAlign = static_cast<uint16_t>(Le(bytes, 32, 2));
    w.bits = static_cast<uint16_t>(Le(bytes, 34, 2));
    w.dataBytes = Le(bytes, 40, 4);
    // The data is everything after the header, not cut to dataBytes, so the format test can check
    // that the two lengths agree.
    w.data = bytes.substr(HEADER_BYTES);
    return w;
}

// Splits data into signed little-endian samples of `bytes` width. A partial sample at the end is
// dropped.
std::vector<int32_t> Samples(const std::string& data, int bytes) {
    std::vector<int32_t> out;
    for (size_t at = 0; at + static_cast<size_t>(bytes) <= data.size(); at += static_cast<size_t>(bytes)) {
        const uint32_t raw = Le(data, at, bytes);
        // Shifting the top byte into bit 31 and then shifting back arithmetically sign-extends the
        // value. With bytes=3 the shift is 8, so 0xFFFFFF becomes 0xFFFFFF00, which is -256 as
        // int32, and shifting back gives -1.
        const int shift = 32 - 8 * bytes;
        out.push_back(static_cast<int32_t>(raw << shift) >> shift);
    }
    return out;
}

// Runs xmrender with f as its working folder, so relative input and output names resolve inside f.
// A timeout is recorded as a failure, but the result is still returned.
RunResult RunIn(const TempFolder& f, std::vector<std::string> args) {
    const RunResult r = RunXmrender({std::move(args), f.path()});
    EXPECT_FALSE(r.timedOut) << Describe(r);
    return r;
}

// Three files with -j 2, one of them missing: each present one gets the bytes it gets alone, a line is
// printed per file, and the exit status is the worst.
TEST(XmrenderSeveral, InParallelEachAsAlone) {
    // Two folders keep the single-file renders from overwriting the outputs of the parallel run
    // they are compared against.
    TempFolder together, alone;
    const std::string song = ReadWholeFile(SONG);
    for (const char* name : {"a.xm", "b.xm"}) {
        WriteWholeFile(together / name, song);
        WriteWholeFile(alone / name, song);
    }
    // The missing file sits between the two good ones, so its failure must not stop the file after
    // it.
    const RunResult r = RunIn(together, {"--seconds", "3", "--effects", "full", "-j", "2", "a.xm", "missing.xm", "b.xm"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("a.xm: 3.000 s"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("b.xm: 3.000 s"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("missing.xm: cannot open"), std::string::npos) << r.err;
    for (const char* name : {"a.xm", "b.xm"}) {
        const RunResult single = RunIn(alone, {"--quiet", "--seconds", "3", "--effects", "full", name});
        ASSERT_EQ(single.exitCode, 0) << Describe(single);
        const std::string wav = std::string(name) + ".wav";
        EXPECT_EQ(ReadWholeFile(together / wav), ReadWholeFile(alone / wav)) << name;
    }
    // The listing shows that no output was written for the missing file.
    EXPECT_EQ(FolderEntries(together.path()), (std::vector<std::string>{"a.xm", "a.xm.wav", "b.xm", "b.xm.wav"}));
}

// One stem per channel, rendered with the others muted: summed, they give the mix within the rounding
// of each to 16 bits.
TEST(XmrenderStems, SumToTheMix) {
    TempFolder f;
    ASSERT_EQ(RunIn(f, {"--quiet", "--seconds", "1", "-o", "mix.wav"}).exitCode, 0);
    const RunResult r = RunIn(f, {"--quiet", "--seconds", "1", "--stems", "-o", "stem.wav"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const std::vector<int32_t> mix = Samples(ReadWav(ReadWholeFile(f / "mix.wav")).data, 2);
    // Two samples per stereo frame for one second of frames.
    ASSERT_EQ(mix.size(), size_t{2} * RATE);
    std::vector<int32_t> sum(mix.size(), 0);
    int sounding = 0;
    for (int c = 1; c <= SONG_CHANNELS; ++c) {
        char name[32];
        // Stem names insert the 1-based two-digit channel number before the extension given to -o.
        std::snprintf(name, sizeof name, "stem.ch%02d.wav", c);
        const std::vector<int32_t> stem = Samples(ReadWav(ReadWholeFile(f / name)).data, 2);
        ASSERT_EQ(stem.size(), mix.size()) << name;
        bool heard = false;
        // The sum is accumulated in int32, so adding 26 stems cannot overflow.
        for (size_t i = 0; i < stem.size(); ++i) sum[i] += stem[i], heard = heard || stem[i] != 0;
        sounding += heard ? 1 : 0;
    }
    // Requiring several sounding stems keeps the sum check from passing on near-silence.
    EXPECT_GT(sounding, 4) << "the first second should have several channels sounding";
    int32_t worst = 0;
    for (size_t i = 0; i < mix.size(); ++i) {
        // Where the mix clipped, the unclipped sum of the stems can lie far outside it, so those
        // samples are skipped.
        if (mix[i] == INT16_MAX || mix[i] == INT16_MIN) continue;  // clipped in the mix
        const int32_t off = std::abs(sum[i] - mix[i]);
        worst = off > worst ? off : worst;
    }
    std::printf("stems: %d of %d channels sound; largest difference of their sum from the mix: %d\n", sounding,
                SONG_CHANNELS, worst);
    // Each stem may be off by half a step from rounding, so 26 stems allow (26+1)/2 = 13.
    EXPECT_LE(worst, (SONG_CHANNELS + 1) / 2);
}

// The formats, read back: the headers say what they hold, float samples round to the 16-bit render,
// 24-bit ones lie within half a 16-bit step of it.
TEST(XmrenderFormats, ReadBackAsTheSixteenBitRender) {
    TempFolder f;
    for (const char* format : {"s16", "s24", "f32"}) {
        const RunResult r = RunIn(f, {"--quiet", "--seconds", "0.5", "--format", format, "-o", std::string(format) + ".wav"});
        ASSERT_EQ(r.exitCode, 0) << format << ": " << Describe(r);
    }
    const Wav s16 = ReadWav(ReadWholeFile(f / "s16.wav"));
    const Wav s24 = ReadWav(ReadWholeFile(f / "s24.wav"));
    const Wav f32 = ReadWav(ReadWholeFile(f / "f32.wav"));
    const struct {
        const Wav& wav;
        uint16_t format, bits;
    } headers[] = {{s16, 1, 16}, {s24, 1, 24}, {f32, 3, 32}};
    for (const auto& h : headers) {
        EXPECT_EQ(h.wav.format, h.format);
        EXPECT_EQ(h.wav.channels, 2);
        EXPECT_EQ(h.wav.rate, RATE);
        EXPECT_EQ(h.wav.bits, h.bits);
        // Two channels times the sample width: 4 bytes for 16-bit, 6 for 24-bit, 8 for 32-bit
        // float.
        EXPECT_EQ(h.wav.blockAlign, 2 * h.bits / 8);
        EXPECT_EQ(h.wav.byteRate, RATE * h.wav.blockAlign);
        EXPECT_EQ(h.wav.dataBytes, h.wav.data.size());
        EXPECT_EQ(h.wav.data.size(), size_t{RATE} / 2 * h.wav.blockAlign);
    }
    const std::vector<int32_t> reference = Samples(s16.data, 2);
    const std::vector<int32_t> wide = Samples(s24.data, 3);
    ASSERT_EQ(wide.size(), reference.size());
    for (size_t i = 0; i < reference.size(); ++i) {
        float v;
        const uint32_t bits = Le(f32.data, 4 * i, 4);
        std::memcpy(&v, &bits, sizeof v);
        // The float is scaled to the 16-bit range and clamped before rounding, so a sample at +1.0
        // maps to 32767 rather than 32768.
        const float scaled = std::fmax(-32768.0f, std::fmin(32767.0f, v * 32768.0f));
        ASSERT_EQ(static_cast<int32_t>(std::nearbyint(scaled)), reference[i]) << "float sample " << i;
        if (reference[i] != INT16_MAX && reference[i] != INT16_MIN) {
            // A 24-bit sample is the 16-bit one times 256, plus or minus 128. For reference 100 it
            // must lie in 25472..25728.
            ASSERT_LE(std::abs(wide[i] - reference[i] * 256), 128) << "24-bit sample " << i;
        }
    }
}

// Muting, solo and a start order in xmplay's forms; --loops 0 plays on until --max-seconds.
TEST(XmrenderChoices, ChannelsStartOrderAndEndlessLoops) {
    TempFolder f;
    // Muting 1-8 and 10 leaves channels 9 and 11-26, the same set the solo on the next line keeps,
    // so the bytes must match.
    ASSERT_EQ(RunIn(f, {"--quiet", "--seconds", "1", "--mute", "1-8,10", "-o", "muted.wav"}).exitCode, 0);
    ASSERT_EQ(RunIn(f, {"--quiet", "--seconds", "1", "--solo", "9,11-26", "-o", "solo.wav"}).exitCode, 0);
    EXPECT_TRUE(ReadWholeFile(f / "muted.wav") == ReadWholeFile(f / "solo.wav"));
    ASSERT_EQ(RunIn(f, {"--quiet", "--seconds", "1", "-o", "all.wav"}).exitCode, 0);
    ASSERT_EQ(RunIn(f, {"--quiet", "--seconds", "1", "--solo", "1-26", "-o", "every.wav"}).exitCode, 0);
    EXPECT_TRUE(ReadWholeFile(f / "every.wav") == ReadWholeFile(f / "all.wav"));
    ASSERT_EQ(RunIn(f, {"--quiet", "--seconds", "1", "--mute", "1-26", "-o", "none.wav"}).exitCode, 0);
    const std::string silent = ReadWav(ReadWholeFile(f / "none.wav")).data;
    // Even with every channel muted, the full second is written.
    EXPECT_EQ(silent.size(), size_t{RATE} * FRAME_BYTES);
    EXPECT_EQ(silent.find_first_not_of('\0'), std::string::npos) << "every channel muted, yet not silent";

    // Order 39 is the last one accepted. Starting there must give something other than the render
    // from the start of the song.
    const RunResult late = RunIn(f, {"--quiet", "--seconds", "1", "--start-order", "39", "-o", "late.wav"});
    EXPECT_EQ(late.exitCode, 0) << Describe(late);
    EXPECT_FALSE(ReadWholeFile(f / "late.wav") == ReadWholeFile(f / "all.wav"));
    const RunResult past = RunIn(f, {"--quiet", "--start-order", "40", "-o", "past.wav"});
    EXPECT_EQ(past.exitCode, 2) << Describe(past);
    EXPECT_NE(past.err.find("--start-order 40 is past the song's last order (39)"), std::string::npos) << past.err;

    // Without --seconds, --loops 0 makes --max-seconds the only end, and the audio goes to
    // standard output.
    const RunResult endless = RunIn(f, {"--quiet", "--loops", "0", "--max-seconds", "400", "-o", "-"});
    EXPECT_EQ(endless.exitCode, 0) << Describe(endless);
    EXPECT_EQ(endless.out.size(), size_t{400} * RATE * FRAME_BYTES) << "two passes and more, to the cap";
}

}  // namespace
