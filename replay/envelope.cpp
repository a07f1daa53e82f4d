// One tick of a volume or panning envelope.
#include <cstdint>

#include "replay/internal.h"
#include "replay/replay.h"

constexpr int32_t ENVELOPE_MAX_VALUE = 64;
constexpr int32_t ENVELOPE_MAX_FIXED = ENVELOPE_MAX_VALUE << 16;

// A point's value as the engine uses it: never above 64, so the 16.16 arithmetic cannot overflow.
static int32_t PointValue(const EnvelopePoint& point) {
    return point.value > ENVELOPE_MAX_VALUE ? ENVELOPE_MAX_VALUE : point.value;
}

void StepEnvelope(Channel* channel, int32_t* point, int32_t* tick, uint8_t flags, int32_t pointCount,
                  const EnvelopePoint* points, uint8_t loopEnd, uint8_t loopStart, uint8_t sustainPoint,
                  int32_t* value, int32_t* fixed, uint8_t* done, int32_t* step, uint8_t updateFlag) {
    // Only the loaded points exist; any larger count is read as the largest one.
    const int32_t count = ClampInt(pointCount, 0, ENVELOPE_LOADED_POINTS);
    if (*point >= 0 && *point < count) {
        if (*tick != points[*point].tick) {
            // Ticks that run backwards in a malformed envelope would keep the value moving for good;
            // it stays within the range any envelope can reach.
            int64_t moved = static_cast<int64_t>(*fixed) + *step;
            if (moved < 0) moved = 0;
            if (moved > ENVELOPE_MAX_FIXED) moved = ENVELOPE_MAX_FIXED;
            *fixed = static_cast<int32_t>(moved);
        } else {
            // A loop whose start lies past the points is not taken.
            if ((flags & 4) != 0 && *point == loopEnd && loopStart < count) {
                *point = loopStart;
                *tick = points[loopStart].tick;
            }
            const int32_t p = *point;
            const int32_t t0 = points[p].tick;
            const int32_t y0 = PointValue(points[p]);
            if (p == count - 1) {
                *value = y0;
                *done = 1;
                channel->updateFlags |= updateFlag;
                return;
            }
            if ((flags & 2) != 0 && p == sustainPoint && channel->keyOff == 0) {
                *value = y0;
                channel->updateFlags |= updateFlag;
                return;
            }
            const int32_t t1 = points[p + 1].tick;
            const int32_t y1 = PointValue(points[p + 1]);
            *step = t1 == t0 ? 0 : ((y1 * 65536) - (y0 * 65536)) / (t1 - t0);
            *fixed = y0 * 65536;
            *point = p + 1;
        }
    }
    *value = *fixed >> 16;
    if (*tick < INT32_MAX) *tick += 1;
    channel->updateFlags |= updateFlag;
}
