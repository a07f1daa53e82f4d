// The entry points through which a 32-bit compiler divides 64-bit integers, on DivideWide.
#include <cstdint>

#include "tiny/wide_divide.h"

extern "C" {

uint64_t __udivdi3(uint64_t n, uint64_t d) { return DivideWide(n, d, nullptr); }

uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t rest;
    DivideWide(n, d, &rest);
    return rest;
}

uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* rest) { return DivideWide(n, d, rest); }

int64_t __divdi3(int64_t n, int64_t d) { return DivideWideSigned(n, d, nullptr); }

int64_t __moddi3(int64_t n, int64_t d) {
    int64_t rest;
    DivideWideSigned(n, d, &rest);
    return rest;
}

}  // extern "C"
