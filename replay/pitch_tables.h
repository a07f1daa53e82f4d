// Fixed tables for the pitch modulators and the frequency rules: the same values on every platform.
#pragma once
#include <cstdint>

extern const uint8_t VIBRATO_MAGNITUDE[33];  // by |vibrato position|
extern const int8_t AUTO_VIBRATO_SINE[256];  // by auto-vibrato position
extern const double OCTAVE_POWERS[1536];     // 2^(k / 1536)

// 2^(steps / stepsPerOctave) for stepsPerOctave 768 or 1536: a table entry scaled by a whole power of
// two, which is exact, so no math library rounding enters.
double PowerOfTwoSteps(int64_t steps, int32_t stepsPerOctave);
