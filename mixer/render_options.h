// What a library user may change about rendering, per player, and the per-channel levels of what was
// mixed. With no options and no levels a player renders exactly as the classic player does.
#pragma once
#include <cstdint>

#include "mixer/settings.h"
#include "mixer/voice.h"

// How a voice reads between two sample frames. Linear is the classic player's own (the fast kernels).
enum Interpolation : int32_t {
    INTERPOLATION_NONE = 0,    // the frame at or before the position
    INTERPOLATION_LINEAR = 1,  // between the two frames around the position
    INTERPOLATION_CUBIC = 2,   // a cubic spline (Catmull-Rom) through the four frames around the position
    INTERPOLATION_SINC = 3,    // eight frames through a windowed-sinc low-pass filter
};

// The defaults below are today's rendering; ApplyOutputOptions and the mixer skip a setting at its default.
struct RenderOptions {
    int32_t separationPercent = 100;  // 0 mono .. 100 as mixed .. 200 twice as wide
    double gainDb = 0.0;
    double gain = 1.0;  // 10^(gainDb / 20)
    bool mono = false;
    Interpolation interpolation = INTERPOLATION_LINEAR;
    bool ramping = true;
    double tempoFactor = 1.0;  // ticks run this many times faster
    double pitchFactor = 1.0;  // voices play this many times faster
};

// True when the options change how voices are mixed (not only the finished frames).
inline bool ChangesMixing(const RenderOptions& o) {
    return o.interpolation != INTERPOLATION_LINEAR || !o.ramping || o.pitchFactor != 1.0;
}
// True when the options change the finished frames.
inline bool ChangesOutput(const RenderOptions& o) {
    return o.separationPercent != 100 || o.gainDb != 0.0 || o.mono;
}

// The frames of a tick of ticks frames under the tempo factor: divided by it and rounded to nearest,
// at least 1.
inline int32_t TickFramesWith(const RenderOptions* o, int32_t frames) {
    if (o == nullptr || o->tempoFactor == 1.0) return frames;
    const double scaled = static_cast<double>(frames) / o->tempoFactor + 0.5;
    return scaled < 1.0 ? 1 : (scaled > 2147483647.0 ? 2147483647 : static_cast<int32_t>(scaled));
}

// One channel's levels over a span of frames, in the mix buffer's units (32768 is full scale).
struct ChannelLevels {
    float peak[2];          // largest magnitude, left and right
    double sumSquares[2];   // sum of the squared frames, left and right
    int64_t frames;         // frames summed
};

// Moves a voice on by frames frames as mixing would (position, loop, ramp, end), mixing nothing.
// dest: the frames it would be mixed into (not written).
void AdvanceVoice(Voice& voice, const MixSettings& mix, float* dest, int32_t frames);

// Mixes voices 0..63 with the given interpolation; linear is MixVoices itself.
void MixVoicesInterpolated(Interpolation interpolation, Voice* voices, const MixSettings& mix, float* dest,
                           int32_t frames);

// Separation, mono and gain on count finished stereo frames, in place.
void ApplyOutputOptions(const RenderOptions& o, float* frames, int32_t count);
