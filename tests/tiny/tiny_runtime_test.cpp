// The size build's rounding, scaling and 64-bit division against the C library and the processor:
// the same bits for every edge case and for many values drawn at random (fixed seed).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "tiny/rounding.h"
#include "tiny/wide_divide.h"

namespace {

// Number of random draws in each randomized test.
constexpr int RANDOM_CASES = 200000;

// Bits rather than values are compared, so that -0.0 and 0.0, which compare equal, count as
// different results.
uint64_t Bits(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

uint32_t Bits(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Turns raw 64-bit draws into doubles, so random inputs also include NaN, infinities, subnormals
// and huge magnitudes.
double DoubleFrom(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

float FloatFrom(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Equal bits, or both NaN (whose payload the library may or may not keep).
template <typename T>
bool Same(T a, T b) {
    return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b);
}

// Ties at .5 with both parities, the largest double below 0.5, values near 2^52 where spacing
// reaches 1 and near 2^53 where it reaches 2, subnormals, infinities, NaN, and halves at 16- and
// 32-bit limits.
const double EDGE_DOUBLES[] = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                               1.0, 3.5, 4503599627370495.5, -4503599627370495.5, 4503599627370496.0,
                               4503599627370497.0, 9007199254740993.0, 1e300, -1e300, 4.9e-324, -4.9e-324,
                               2.2250738585072014e-308, std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                               32767.5, -32768.5, 4294967295.5, 4294967296.5};

// Float counterparts: 8388608 is 2^23, where float spacing reaches 1, and 16777217 is not
// representable and lands on 2^24.
const float EDGE_FLOATS[] = {0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 0.49999997f, 8388607.5f, -8388607.5f,
                             8388608.0f, 16777217.0f, 1e38f, 1e-45f, -1e-45f, 32767.5f, -32768.5f, 32766.5f,
                             std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};

TEST(TinyRounding, NearestEvenMatchesTheLibraryOnEdges) {
    // nearbyint rounds in the current mode, round-to-nearest-even by default, which is the
    // behaviour expected of the size build.
    for (double x : EDGE_DOUBLES) EXPECT_TRUE(Same(RoundToNearestEven(x), std::nearbyint(x))) << x;
    for (float x : EDGE_FLOATS) EXPECT_TRUE(Same(RoundToNearestEvenF(x), std::nearbyintf(x))) << x;
}

TEST(TinyRounding, NearestEvenMatchesTheLibraryOnRandomValues) {
    // Fixed seed, so a failing value recurs on every run.
    std::mt19937_64 random(29);
    // Magnitudes where rounding does something: below 2^60 for doubles, 2^30 for floats, and any bits.
    std::uniform_real_distribution<double> near(-1e6, 1e6);
    for (int i = 0; i < RANDOM_CASES; ++i) {
        // a takes any bit pattern. c does the same for floats.
        const double a = DoubleFrom(random());
        // b has a moderate magnitude and many fraction bits, so ties and near-ties occur. d is its
        // float counterpart.
        const double b = near(random) / static_cast<double>(1 + (random() & 0xffff));
        const float c = FloatFrom(static_cast<uint32_t>(random()));
        const float d = static_cast<float>(b);
        ASSERT_TRUE(Same(RoundToNearestEven(a), std::nearbyint(a))) << a;
        ASSERT_TRUE(Same(RoundToNearestEven(b), std::nearbyint(b))) << b;
        ASSERT_TRUE(Same(RoundToNearestEvenF(c), std::nearbyintf(c))) << c;
        ASSERT_TRUE(Same(RoundToNearestEvenF(d), std::nearbyintf(d))) << d;
    }
}

TEST(TinyScaling, MatchesLdexpIncludingOverflowAndSubnormals) {
    const double values[] = {1.0, -1.0, 1.5, 0x1.fffffffffffffp0, 0x1.0000000000001p0, 3.0, 4.9e-324,
                             2.2250738585072014e-308, 1.7976931348623157e308, 0.0, -0.0,
                             std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    // Exponents reaching overflow from 1.0 (1024), the subnormal edge and full underflow (-1074 to
    // -1076), and amounts far beyond both ranges.
    const int exponents[] = {0, 1, -1, 1023, 1024, -1022, -1023, -1074, -1075, -1076, 2046, 2047, 2098, -2098,
                             -2200, 2200, 100000, -100000};
    for (double x : values) {
        for (int e : exponents) EXPECT_TRUE(Same(ScaleByPowerOfTwo(x, e), std::ldexp(x, e))) << x << " " << e;
    }
    std::mt19937_64 random(1536);
    std::uniform_int_distribution<int> exponent(-2200, 2200);
    for (int i = 0; i < RANDOM_CASES; ++i) {
        const double x = DoubleFrom(random());
        const int e = exponent(random);
        ASSERT_TRUE(Same(ScaleByPowerOfTwo(x, e), std::ldexp(x, e))) << x << " " << e;
    }
}

// DivideWide and DivideWideSigned against the built-in / and %, including a null remainder pointer
// for the unsigned form.
TEST(TinyDivision, MatchesTheProcessor) {
    const uint64_t edges[] = {1, 2, 3, 7, 0xffffffffu, 0x100000000u, 0x100000001u, 0x7fffffffffffffffu,
                              0x8000000000000000u, 0xffffffffffffffffu, 0xfffffffeffffffffu, 1000, 44100};
    std::mt19937_64 random(64);
    auto check = [](uint64_t n, uint64_t d) {
        uint64_t rest = 0;
        ASSERT_EQ(DivideWide(n, d, &rest), n / d) << n << " / " << d;
        ASSERT_EQ(rest, n % d) << n << " % " << d;
        ASSERT_EQ(DivideWide(n, d, nullptr), n / d);
        // The same bits read as signed, so edges such as 0x8000000000000000 and all ones become
        // the minimum and -1.
        const auto sn = static_cast<int64_t>(n);
        const auto sd = static_cast<int64_t>(d);
        if (sn == std::numeric_limits<int64_t>::min() && sd == -1) return;  // no quotient, as in C
        int64_t signedRest = 0;
        ASSERT_EQ(DivideWideSigned(sn, sd, &signedRest), sn / sd) << sn << " / " << sd;
        ASSERT_EQ(signedRest, sn % sd) << sn << " % " << sd;
    };
    for (uint64_t n : edges) {
        // Gives a zero numerator. No edge is zero, so no divisor is zero.
        check(0, n);
        for (uint64_t d : edges) check(n, d);
    }
    for (int i = 0; i < RANDOM_CASES; ++i) {
        // Each half of numerator and denominator full, small or zero, so both paths and all carries run.
        const uint64_t masks[] = {0xffffffffffffffffu, 0xffffffffu, 0xffffu, 0xffffffff00000000u, 0x80000000ffffffffu};
        const uint64_t n = random() & masks[random() % 5];
        // A random shift of 0 to 63 spreads divisors over every width. A zero divisor becomes 1,
        // since division by zero has no result.
        uint64_t d = (random() & masks[random() % 5]) >> (random() % 64);
        if (d == 0) d = 1;
        check(n, d);
    }
}

}  // namespace
