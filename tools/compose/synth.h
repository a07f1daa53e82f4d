// Sound synthesis for the composer, in integer arithmetic only: no library maths and no floating
// point, so the same code writes the same sample bytes on every compiler and processor.
#pragma once
#include <cstdint>
#include <vector>

namespace compose {

constexpr int32_t UNIT = 1 << 15;  // full scale of the Q15 values below
constexpr int32_t RATE_C4 = 8363;  // playback rate of a sample at note C-4 with relative note 0

// Sample rate of a sample played at C-4 with relative note 0, 12 or 24.
constexpr int32_t RateForRelativeNote(int relativeNote) {
    return relativeNote == 24 ? RATE_C4 * 4 : relativeNote == 12 ? RATE_C4 * 2 : RATE_C4;
}

// Sine of a phase where 2^32 is one turn, Q15 (-32768..32768).
int32_t Sine(uint32_t phase);
inline int32_t Cosine(uint32_t phase) { return Sine(phase + 0x40000000u); }

// Phase at frame n of a partial that makes halfTurns / 2 turns in every `period` frames. Exact integer
// arithmetic, so a sum of such partials repeats after `period` frames without any seam.
uint32_t PeriodicPhase(uint32_t halfTurns, uint32_t n, uint32_t period);

// Phase step per frame for a frequency given in millihertz.
uint32_t PhaseStep(int64_t milliHz, int32_t rate);

// Small deterministic generator (xorshift32), so noise is the same everywhere.
struct Random {
    uint32_t state;
};
uint32_t NextRandom(Random& random);
int32_t WhiteNoise(Random& random);  // -32768..32767

// Exponential decay towards 0: level -= level / timeConstant on every frame; level is Q30.
struct Decay {
    int64_t level;
    int64_t timeConstant;
};
constexpr int64_t DECAY_FULL = int64_t{1} << 30;
Decay MakeDecay(int64_t timeConstantFrames);
int64_t StepDecay(Decay& decay);  // returns the level before the step
int32_t Scale(int32_t value, int64_t levelQ30);

// One-pole low-pass filter; coefficient Q16 from a cut-off frequency.
struct Lowpass {
    int32_t state;
    int32_t coefficient;
};
Lowpass MakeLowpass(int32_t cutoffHz, int32_t rate);
int32_t RunLowpass(Lowpass& filter, int32_t input);
int32_t RunHighpass(Lowpass& filter, int32_t input);  // input minus its low-passed part

// Gentle saturation: a cubic knee that maps +-UNIT to +-UNIT and clamps beyond.
int32_t SoftClip(int32_t value);

// Linear fade of the last `frames` frames to zero (ends of samples without loop).
void FadeOutTail(std::vector<int32_t>& signal, int frames);

// Scales a signal so that its largest magnitude becomes `peak` (at most 127) and rounds it to 8-bit
// sample values, to nearest, halves away from zero.
std::vector<int16_t> To8Bit(const std::vector<int32_t>& signal, int peak);

}  // namespace compose
