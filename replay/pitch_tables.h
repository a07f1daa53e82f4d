// Fixed tables for the pitch modulators and the frequency rules: the same values on every platform.
#pragma once
#include <cstdint>

extern const uint8_t VIBRATO_MAGNITUDE[33];  // by |vibrato position|
extern const int8_t AUTO_VIBRATO_SINE[256];  // by auto-vibrato position

// 2^(k / 1536.0) for k 0..1535, rounded to the nearest double as the pitch rules define it (one entry
// excepted; see its definition): the same value on every platform, without the math library.
double OctavePower(int32_t k);

// 2^(steps / stepsPerOctave) for stepsPerOctave 768 or 1536 (any other counts as 1536): an octave power
// scaled by a whole power of two, which is exact, so no math library rounding enters.
double PowerOfTwoSteps(int64_t steps, int32_t stepsPerOctave);
