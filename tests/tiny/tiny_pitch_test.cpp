// The size build's pitch tables, kept in part: its octave powers, multiplied together from the few
// factors it keeps, against the powers as first fixed (the same bits for every entry), and its
// auto-vibrato sine, read from a quarter of the period, against the formula at every position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "replay/pitch_tables.h"
#include "tests/support/octave_powers_reference.h"

namespace {

uint64_t Bits(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

TEST(TinyPitch, OctavePowersFromFactorsEqualTheFixedOnes) {
    int differing = 0;
    for (int k = 0; k < 1536; ++k) {
        if (Bits(OctavePower(k)) != Bits(OCTAVE_POWERS_REFERENCE[k])) {
            ++differing;
            ADD_FAILURE() << "2^(" << k << "/1536): computed " << std::hexfloat << OctavePower(k) << ", fixed "
                          << OCTAVE_POWERS_REFERENCE[k];
        }
    }
    EXPECT_EQ(differing, 0);
    // Both step sizes, across octaves either way.
    for (int64_t steps = -3 * 768; steps < 3 * 768; ++steps) {
        const int64_t rest = ((steps % 768) + 768) % 768;
        const int64_t octave = (steps - rest) / 768;
        const double expected = OCTAVE_POWERS_REFERENCE[2 * rest] * (octave >= 0 ? double(1 << octave) : 1.0 / double(1 << -octave));
        ASSERT_EQ(Bits(PowerOfTwoSteps(steps, 768)), Bits(expected)) << steps;
        ASSERT_EQ(Bits(PowerOfTwoSteps(2 * steps, 1536)), Bits(expected)) << steps;
    }
}

TEST(TinyPitch, AutoVibratoSineFromAQuarterFollowsTheSine) {
    static_assert(AUTO_VIBRATO_SINE_STORED == 65);
    // Positions wrap modulo 256, whatever their sign.
    for (int pos = -256; pos < 512; ++pos) {
        const int phase = pos & 255;
        const double angle = 2.0 * phase * static_cast<double>(3.141592f) / static_cast<double>(256.0f);
        EXPECT_EQ(AutoVibratoSine(pos), static_cast<int>(std::sin(angle) * 64.0)) << pos;
    }
}

}  // namespace
