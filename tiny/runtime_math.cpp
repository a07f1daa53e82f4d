// The maths library's entry points the engine calls, on the size build's own arithmetic.
#include "tiny/rounding.h"

extern "C" {

double nearbyint(double x) { return RoundToNearestEven(x); }

float nearbyintf(float x) { return RoundToNearestEvenF(x); }

double ldexp(double x, int exponent) { return ScaleByPowerOfTwo(x, exponent); }

}  // extern "C"
