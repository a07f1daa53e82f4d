// The entry points through which a 32-bit compiler divides 64-bit integers, on DivideWide. Signed
// division rounds toward zero and the remainder takes the numerator's sign, as in C.
#include <cstdint>

#include "tiny/wide_divide.h"

namespace {

uint64_t Magnitude(int64_t value) { return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value); }

int64_t WithSign(uint64_t magnitude, bool negative) {
    return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

}  // namespace

extern "C" {

uint64_t __udivdi3(uint64_t n, uint64_t d) { return DivideWide(n, d, nullptr); }

uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t rest;
    DivideWide(n, d, &rest);
    return rest;
}

uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* rest) { return DivideWide(n, d, rest); }

int64_t __divdi3(int64_t n, int64_t d) {
    return WithSign(DivideWide(Magnitude(n), Magnitude(d), nullptr), (n < 0) != (d < 0));
}

int64_t __moddi3(int64_t n, int64_t d) {
    uint64_t rest;
    DivideWide(Magnitude(n), Magnitude(d), &rest);
    return WithSign(rest, n < 0);
}

}  // extern "C"
