// The reference voice mixer: every frame computed one at a time, exactly as the mixing rules read.
// It is kept beside the fast mixer as the yardstick the fast kernels are compared against.
#include <cstdint>

#include "mixer/mixer.h"
#include "mixer/voice.h"
#include "mixer/voice_mixing.h"

namespace {

using mixing::TWO_POW_MINUS_31;

// One output frame: interpolate at p, add into dest with the two gains, advance by step.
// Gains are double here; products and sums are double, each stored float is rounded to single.
template <typename Gain>
inline int64_t MixFrame(float* dest, const int16_t* data, int64_t p, uint64_t step, Gain left, Gain right) {
    const int32_t i = static_cast<int32_t>(p >> 32);
    const uint32_t f = static_cast<uint32_t>(p);
    const double s0 = data[i];
    const double s1 = data[i + 1];
    const double t = static_cast<double>(f >> 1) * TWO_POW_MINUS_31;
    const double v = s0 + t * (s1 - s0);
    dest[0] = static_cast<float>(dest[0] + v * left);
    dest[1] = static_cast<float>(dest[1] + v * right);
    // The lowest fraction bit is dropped on every step.
    return static_cast<int64_t>((static_cast<uint64_t>(p) & ~uint64_t{1}) + step);
}

int64_t MixUnramped(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames, float left,
                    float right) {
    const int32_t pairs = frames >> 1;
    for (int32_t k = 0; k < pairs; ++k) {
        p = MixFrame<float>(dest, data, p, step, left, right);
        p = MixFrame<float>(dest + 2, data, p, step, left, right);
        dest += 4;
    }
    return p;
}

// Ramped frames: the gains run in double precision and grow by their steps after each frame.
int64_t MixRamped(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames, double& left,
                  double& right, double leftStep, double rightStep) {
    for (int32_t k = 0; k < frames; ++k) {
        p = MixFrame<double>(dest, data, p, step, left, right);
        left += leftStep;
        right += rightStep;
        dest += 2;
    }
    return p;
}

}  // namespace

void MixVoicesReference(Voice* voices, const MixSettings& mix, float* dest, int32_t frames) {
    if (frames <= 0) return;
    for (int i = 0; i < MIXED_VOICES; ++i) {
        if (voices[i].sample != nullptr) mixing::MixVoice<MixUnramped, MixRamped, false>(voices[i], mix, dest, frames);
    }
}
