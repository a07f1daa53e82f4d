// The committed song is exactly what the composer writes, and it is the image the player carries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "host/memfile.h"
#include "tests/support/xm_reader.h"
#include "tools/compose/song.h"
#include "tools/compose/synth.h"

namespace {

// Adjacent string literals are joined at compile time, so XMSOLO_SOURCE_DIR must expand to a
// string literal; the path points into the source tree, not the build directory.
const char* const SONG_PATH = XMSOLO_SOURCE_DIR "/assets/song.xm";

// Returns the index of the first unequal byte. When one vector is a prefix of the other, it
// returns the shorter length: {1,2,3} against {1,2} gives 2, and equal vectors give their size.
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

TEST(SongBytes, ComposerWritesTheCommittedSong) {
    const std::vector<uint8_t> composed = compose::ComposeSongBytes();
    const std::vector<uint8_t> committed = xmt::ReadFileBytes(SONG_PATH);
    // An empty read stops the test here and names the path, instead of surfacing later as a
    // confusing size mismatch.
    ASSERT_FALSE(committed.empty()) << SONG_PATH;
    // The sizes are checked on their own so a length mismatch prints both numbers; the full
    // comparison below then reports where the bytes first differ.
    EXPECT_EQ(composed.size(), committed.size());
    EXPECT_TRUE(composed == committed)
        << "first difference at byte " << FirstDifference(composed, committed)
        << "; regenerate with: cmake --build <build dir> --target song";
}

TEST(SongBytes, ComposingAgainGivesTheSameBytes) {
    // Any dependence on time, uninitialised memory or global state left over from the first call
    // would make the two results differ.
    EXPECT_TRUE(compose::ComposeSongBytes() == compose::ComposeSongBytes());
}

TEST(SongBytes, PlayerCarriesTheCommittedSong) {
    const std::vector<uint8_t> committed = xmt::ReadFileBytes(SONG_PATH);
    // moduleImage and moduleImageSize are the bytes linked into the player; they are copied into a
    // vector so they can be compared with the file as a whole.
    const std::vector<uint8_t> embedded(moduleImage, moduleImage + moduleImageSize);
    EXPECT_TRUE(embedded == committed) << "the build embeds another file than assets/song.xm";
}

// The synthesis never calls the maths library; its sine must still be a sine.
TEST(SongSynth, IntegerSineFollowsTheSine) {
    int worst = 0;
    for (uint32_t i = 0; i < 65536; ++i) {
        // Shifting by 16 spreads the 65536 samples evenly over one full 32-bit turn, one step
        // every 65536 phase units.
        const uint32_t phase = i << 16;
        // phase / 2^32 is the fraction of a turn, so 0x40000000 is a quarter turn and gives
        // exactly 32768.
        const double exact = std::sin(2.0 * 3.14159265358979323846 * phase / 4294967296.0) * 32768.0;
        worst = std::max(worst, static_cast<int>(std::lround(std::fabs(compose::Sine(phase) - exact))));
    }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(compose::Sine(0), 0);
    EXPECT_EQ(compose::Sine(0x40000000u), 32768);
    EXPECT_EQ(compose::Sine(0x80000000u), 0);
    EXPECT_EQ(compose::Sine(0xC0000000u), -32768);
    EXPECT_EQ(compose::Sine(0x20000000u), 23170);  // sin 45 degrees
}

TEST(SongSynth, PeriodicPartialsRepeatExactly) {
    // Whole turns repeat after one period; half turns after two, mirrored in sign after one.
    for (uint32_t n = 0; n < 300; ++n) {
        EXPECT_EQ(compose::PeriodicPhase(258, n, 8192), compose::PeriodicPhase(258, n + 8192, 8192));
        // Adding 0x80000000 is half a turn; uint32_t addition wraps modulo 2^32.
        EXPECT_EQ(compose::PeriodicPhase(127, n, 4096) + 0x80000000u, compose::PeriodicPhase(127, n + 4096, 4096));
    }
    EXPECT_EQ(compose::PeriodicPhase(2, 16, 64), 0x40000000u);  // a quarter of a turn
}

TEST(SongSynth, EightBitConversionRoundsHalvesAwayFromZero) {
    // The expected values show that output is input × 100 / largest magnitude: 1000 maps to 100,
    // and 3 gives 0.3, which rounds to 0.
    const std::vector<int16_t> out = compose::To8Bit({1000, -1000, 500, -500, 3, -3, 0}, 100);
    const std::vector<int16_t> expected = {100, -100, 50, -50, 0, 0, 0};
    EXPECT_EQ(out, expected);
    // Here the largest magnitude is 200, so 1 × 100 / 200 = 0.5.
    const std::vector<int16_t> halves = compose::To8Bit({200, 1, -1}, 100);  // 0.5 -> 1, -0.5 -> -1
    EXPECT_EQ(halves, (std::vector<int16_t>{100, 1, -1}));
}

}  // namespace
