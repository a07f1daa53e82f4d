#include "tiny/rounding.h"

#include <cstdint>
#include <cstring>

namespace {

// Adding and taking away the power of two at which the spacing of values is 1 leaves x rounded to
// an integer in the current (nearest, ties to even) mode; larger magnitudes are integers already.
constexpr double DOUBLE_INTEGRAL = 4503599627370496.0;  // 2^52
constexpr float FLOAT_INTEGRAL = 8388608.0f;            // 2^23

constexpr int MAX_EXPONENT = 1023;
constexpr int MIN_EXPONENT = -1022;
constexpr int MANTISSA_BITS = 52;
constexpr int64_t EXPONENT_BIAS = 1023;

double PowerOfTwo(int exponent) {  // exponent within the normal range
    const uint64_t bits = static_cast<uint64_t>(exponent + EXPONENT_BIAS) << MANTISSA_BITS;
    double power;
    std::memcpy(&power, &bits, sizeof power);
    return power;
}

}  // namespace

double RoundToNearestEven(double x) {
    const double magnitude = __builtin_fabs(x);
    if (!(magnitude < DOUBLE_INTEGRAL)) return x;  // integral, infinite or NaN
    return __builtin_copysign((magnitude + DOUBLE_INTEGRAL) - DOUBLE_INTEGRAL, x);
}

float RoundToNearestEvenF(float x) {
    const float magnitude = __builtin_fabsf(x);
    if (!(magnitude < FLOAT_INTEGRAL)) return x;
    return __builtin_copysignf((magnitude + FLOAT_INTEGRAL) - FLOAT_INTEGRAL, x);
}

double ScaleByPowerOfTwo(double x, int exponent) {
    // At most two exact steps toward the final one; going down, the steps stop 53 binary places
    // above the smallest normal, so that only the last multiplication rounds.
    constexpr int DOWN_STEP = MIN_EXPONENT + MANTISSA_BITS + 1;  // -969
    for (int step = 0; step < 2; ++step) {
        if (exponent > MAX_EXPONENT) {
            x *= PowerOfTwo(MAX_EXPONENT);
            exponent -= MAX_EXPONENT;
        } else if (exponent < MIN_EXPONENT) {
            x *= PowerOfTwo(DOWN_STEP);
            exponent -= DOWN_STEP;
        }
    }
    if (exponent > MAX_EXPONENT) exponent = MAX_EXPONENT;
    if (exponent < MIN_EXPONENT) exponent = MIN_EXPONENT;
    return x * PowerOfTwo(exponent);
}
