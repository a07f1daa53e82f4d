// 64-bit division on a 32-bit processor in a few dozen bytes: the size build brings no compiler
// runtime, whose helpers take about 1.8 KB for the same four operations.
#pragma once
#include <cstdint>

// Quotient of numerator by a nonzero denominator, rounded toward zero; the remainder goes to
// *remainder when it is not null. Uses no 64-bit division itself.
uint64_t DivideWide(uint64_t numerator, uint64_t denominator, uint64_t* remainder);
