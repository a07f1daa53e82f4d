// The fixed pitch tables agree with the formulas they stand for, computed here with the math library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>

#include "replay/pitch_tables.h"
#include "tests/support/octave_powers_reference.h"

namespace {

TEST(PitchTables, VibratoMagnitudesFollowTheSine) {
    for (int pos = -32; pos <= 31; ++pos) {
        const int expected = static_cast<int>(std::fabs(std::sin(2.0 * pos * 3.141592 / 64.0)) * 256.0);
        EXPECT_EQ(VIBRATO_MAGNITUDE[(pos < 0 ? -pos : pos) & 31], expected) << pos;
    }
}

TEST(PitchTables, AutoVibratoSineFollowsTheSine) {
    for (int pos = 0; pos < 256; ++pos) {
        const double angle = 2.0 * pos * static_cast<double>(3.141592f) / static_cast<double>(256.0f);
        EXPECT_EQ(AUTO_VIBRATO_SINE[pos], static_cast<int>(std::sin(angle) * 64.0)) << pos;
    }
}

// A libm's pow is not always correctly rounded: where the exact power lies this close to the midpoint
// between two doubles (as a fraction of their distance), libms that keep within about half an ULP may
// return either. x86-64's and i386's glibc differ so at one entry (k = 464), 0.0011 of the distance
// from the midpoint; 8 of the 1536 entries lie this close.
constexpr long double NEAR_TIE = 1.0L / 512;

// Whether the table and this platform's pow are neighbouring doubles round such a near tie; the exact
// power comes from the wider long double.
bool EitherRoundingOfANearTie(double table, double libm, double exponent) {
    if (std::nextafter(libm, table) != table) return false;
    const long double exact = std::pow(2.0L, static_cast<long double>(exponent));
    const long double midpoint = (static_cast<long double>(table) + static_cast<long double>(libm)) / 2;
    const long double distance = std::fabs(static_cast<long double>(table) - static_cast<long double>(libm));
    return std::fabs(exact - midpoint) <= distance * NEAR_TIE;
}

TEST(PitchTables, PowersOfTwoGiveTheSameWholeFrequencies) {
    for (int k = 0; k < 1536; ++k) {
        const double exponent = k / 1536.0;
        const double libm = std::pow(2.0, exponent);
        const double power = OctavePower(k);
        ASSERT_TRUE(power == libm || EitherRoundingOfANearTie(power, libm, exponent))
            << "2^(" << k << "/1536): computed " << std::setprecision(17) << power << ", pow " << libm;
    }
    // Every linear-table frequency from below the 100 Hz floor to past the 32-bit range.
    for (int64_t n = -8000; n <= 16000; ++n) {
        const double direct = 8363.0 * std::pow(2.0, static_cast<double>(n) / 768.0);
        const double tabled = 8363.0 * PowerOfTwoSteps(n, 768);
        ASSERT_EQ(direct < 2147483648.0 ? static_cast<int64_t>(direct) : -1,
                  tabled < 2147483648.0 ? static_cast<int64_t>(tabled) : -1)
            << n;
    }
    // Every Amiga-table note period: real notes 0..255 with every finetune.
    for (int note = 0; note < 256; ++note) {
        for (int finetune = -128; finetune < 128; ++finetune) {
            const double exponent = (48.0 - note) / 12.0 - finetune / (12.0 * 128.0);
            const int64_t steps = 128 * (48 - note) - finetune;
            ASSERT_EQ(static_cast<int64_t>(1712.0 * std::pow(2.0, exponent)),
                      static_cast<int64_t>(1712.0 * PowerOfTwoSteps(steps, 1536)))
                << note << " " << finetune;
        }
    }
    EXPECT_EQ(PowerOfTwoSteps(0, 768), 1.0);
    EXPECT_EQ(PowerOfTwoSteps(768, 768), 2.0);
    EXPECT_EQ(PowerOfTwoSteps(-768, 768), 0.5);
}

// The computed powers are bit for bit the ones the pitches were first fixed with, the one rounded the
// other way at a near tie included.
TEST(PitchTables, OctavePowersEqualTheFixedOnes) {
    int differing = 0;
    for (int k = 0; k < 1536; ++k) {
        const double power = OctavePower(k);
        uint64_t computed, fixed;
        std::memcpy(&computed, &power, sizeof computed);
        std::memcpy(&fixed, &OCTAVE_POWERS_REFERENCE[k], sizeof fixed);
        if (computed != fixed) {
            ++differing;
            ADD_FAILURE() << "2^(" << k << "/1536): computed " << std::hexfloat << power << ", fixed "
                          << OCTAVE_POWERS_REFERENCE[k];
        }
    }
    EXPECT_EQ(differing, 0);
    // Every step size reads the same entries: 768 steps per octave take every second one.
    for (int k = 0; k < 768; ++k) EXPECT_EQ(PowerOfTwoSteps(k, 768), OCTAVE_POWERS_REFERENCE[2 * k]) << k;
}

// Far octaves, where a power of two stops being a normal double: the value is the tabled fraction
// scaled with one rounding, down to subnormals, zero and infinity.
TEST(PitchTables, FarOctavesScaleWithOneRounding) {
    for (int64_t octave : {-1100, -1080, -1075, -1074, -1060, -1023, -1022, -1021, -1, 0, 1, 1022, 1023, 1024, 1100}) {
        for (int64_t rest : {0, 1, 383, 767}) {
            const double fraction = PowerOfTwoSteps(rest, 768);
            EXPECT_EQ(PowerOfTwoSteps(octave * 768 + rest, 768), std::ldexp(fraction, static_cast<int>(octave)))
                << octave << " " << rest;
        }
    }
    EXPECT_EQ(PowerOfTwoSteps(1101 * 768, 768), INFINITY);
    EXPECT_EQ(PowerOfTwoSteps(-1101 * 768, 768), 0.0);
}

}  // namespace
