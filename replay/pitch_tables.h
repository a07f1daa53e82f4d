// Fixed tables for the pitch modulators and the frequency rules: the same values on every platform.
#pragma once
#include <cstdint>

extern const uint8_t VIBRATO_MAGNITUDE[33];  // by |vibrato position|
#ifdef XMSOLO_SMALL_PITCH_TABLES
constexpr int32_t AUTO_VIBRATO_SINE_STORED = 65;
#else
constexpr int32_t AUTO_VIBRATO_SINE_STORED = 256;
#endif
extern const int8_t AUTO_VIBRATO_SINE[AUTO_VIBRATO_SINE_STORED];  // by auto-vibrato position

// The auto-vibrato sine at pos (taken modulo 256). The size build (XMSOLO_SMALL_PITCH_TABLES) stores
// its first quarter only: the sine is symmetric about position 64, and its second half is the first
// negated.
inline int32_t AutoVibratoSine(int32_t pos) {
#ifdef XMSOLO_SMALL_PITCH_TABLES
    const int32_t q = pos & 127;
    const int32_t value = AUTO_VIBRATO_SINE[q <= 64 ? q : 128 - q];
    return (pos & 128) != 0 ? -value : value;
#else
    return AUTO_VIBRATO_SINE[pos & 255];
#endif
}

// 2^(k / 1536.0) for k 0..1535, rounded to the nearest double as the pitch rules define it (one entry
// excepted; see its definition): the same value on every platform, without the math library.
double OctavePower(int32_t k);

// 2^(steps / stepsPerOctave) for stepsPerOctave 768 or 1536 (any other counts as 1536): an octave power
// scaled by a whole power of two, which is exact, so no math library rounding enters.
double PowerOfTwoSteps(int64_t steps, int32_t stepsPerOctave);
