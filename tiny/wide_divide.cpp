/*
 * Divides 64-bit integers without 64-bit division: DivideWide uses the 32-bit divide when both
 * operands fit and long division over all 64 bits otherwise, and DivideWideSigned divides
 * magnitudes and then restores C's signs.
 */
#include "tiny/wide_divide.h"

namespace {

// Negating in unsigned arithmetic gives the magnitude even of INT64_MIN, 2^63, which no positive
// int64_t holds.
uint64_t Magnitude(int64_t value) { return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value); }

int64_t WithSign(uint64_t magnitude, bool negative) { return static_cast<int64_t>(negative ? 0 - magnitude : magnitude); }

}  // namespace

uint64_t DivideWide(uint64_t numerator, uint64_t denominator, uint64_t* remainder) {
    uint64_t quotient = 0;
    uint64_t rest = 0;
    if ((numerator >> 32) == 0 && (denominator >> 32) == 0) {
        // Both fit one register: the processor's own division.
        const uint32_t n = static_cast<uint32_t>(numerator);
        const uint32_t d = static_cast<uint32_t>(denominator);
        quotient = n / d;
        rest = n % d;
    } else {
        // Long division, one quotient bit a step from the top.
        constexpr int BITS = 64;
        for (int bit = BITS - 1; bit >= 0; --bit) {
            // After the shift rest can reach twice the denominator less one, which overflows 64
            // bits for denominators above 2^63; the carry marks that case, and the wrapping
            // subtraction still leaves the right remainder.
            const bool carry = (rest >> 63) != 0;  // the shifted-out bit: rest would exceed 64 bits
            rest = rest << 1 | ((numerator >> bit) & 1);
            quotient <<= 1;
            if (carry || rest >= denominator) {
                rest -= denominator;
                quotient |= 1;
            }
        }
    }
    if (remainder != nullptr) *remainder = rest;
    return quotient;
}

int64_t DivideWideSigned(int64_t numerator, int64_t denominator, int64_t* remainder) {
    uint64_t rest;
    const uint64_t quotient = DivideWide(Magnitude(numerator), Magnitude(denominator), &rest);
    // -7 by 2: the magnitudes give 3 rest 1, so the quotient is -3 and the remainder -1.
    if (remainder != nullptr) *remainder = WithSign(rest, numerator < 0);
    return WithSign(quotient, (numerator < 0) != (denominator < 0));
}
