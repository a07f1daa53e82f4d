// Whether a ramp's gains can be had as gain + k * step instead of by adding the step frame after
// frame: the wide kernels compute the gains of several frames at once that way.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace mixing {

// The lowest set bit of a nonzero finite double, as a power of two, and its highest.
inline int LowestBit(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    const int exponent = static_cast<int>((bits >> 52) & 0x7ff);
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (exponent != 0 ? uint64_t{1} << 52 : 0);
    return (exponent != 0 ? exponent : 1) - 1075 + __builtin_ctzll(mantissa);
}

inline int HighestBit(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    return static_cast<int>((bits >> 52) & 0x7ff) - 1023;
}

// True when gain, gain + step, gain + 2 step, ... gain + frames * step are all exact doubles: then
// adding the step frame after frame rounds nowhere, and gain + k * step (k * step exact too) is the
// same value. Gains and steps come from single-precision values, so this holds for every real ramp.
inline bool RampSumsExact(double gain, double step, int32_t frames) {
    if (step == 0.0) return true;
    if (!std::isfinite(gain) || !std::isfinite(step) || frames > (1 << 20)) return false;
    int lowest = LowestBit(step);
    if (gain != 0.0) lowest = std::min(lowest, LowestBit(gain));
    const double bound = std::fabs(gain) + static_cast<double>(frames) * std::fabs(step);
    // Every sum is a multiple of 2^lowest below 2^(highest bit of bound + 2).
    return HighestBit(bound) + 2 - lowest <= 53;
}

}  // namespace mixing
