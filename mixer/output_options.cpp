// Separation, mono and gain on finished frames, before they become the caller's samples.
#include <cstdint>

#include "mixer/render_options.h"

void ApplyOutputOptions(const RenderOptions& o, float* frames, int32_t count) {
    if (!ChangesOutput(o)) return;
    // Mid and side: the side is scaled by the separation; mono keeps the mid alone.
    const double width = o.mono ? 0.0 : o.separationPercent / 100.0;
    const double gain = o.gain;
    const bool spread = width != 1.0;
    for (int32_t i = 0; i < count; ++i) {
        double left = frames[2 * i];
        double right = frames[2 * i + 1];
        if (spread) {
            const double mid = (left + right) * 0.5;
            const double side = (left - right) * 0.5 * width;
            left = mid + side;
            right = mid - side;
        }
        frames[2 * i] = static_cast<float>(left * gain);
        frames[2 * i + 1] = static_cast<float>(right * gain);
    }
}
