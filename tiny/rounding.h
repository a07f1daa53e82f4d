// The maths library's three functions the player needs, for the size build that brings no library:
// each gives the same bits as the library does in the default rounding mode.
#pragma once

// nearbyint and nearbyintf: to the nearest integer, ties to even, keeping the sign (also of zero).
double RoundToNearestEven(double x);
float RoundToNearestEvenF(float x);
// ldexp: x times 2^exponent, rounded once (also where the result falls into the subnormals).
double ScaleByPowerOfTwo(double x, int exponent);
