// 64-bit division on a 32-bit processor in a few dozen bytes: the size build brings no compiler
// runtime, whose helpers take about 1.8 KB for the same four operations.
#pragma once
#include <cstdint>

// Quotient of numerator by a nonzero denominator, rounded toward zero; the remainder goes to
// *remainder when it is not null. Uses no 64-bit division itself.
uint64_t DivideWide(uint64_t numerator, uint64_t denominator, uint64_t* remainder);

// The same for signed values, as C divides: the quotient rounded toward zero, the remainder with the
// numerator's sign. The quotient of the most negative value by -1 does not exist, as in C.
int64_t DivideWideSigned(int64_t numerator, int64_t denominator, int64_t* remainder);
