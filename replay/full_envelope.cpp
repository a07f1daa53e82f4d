// The full set's envelopes: FastTracker 2's counter model. The counter runs on while a sustain point
// holds (the key-off winds the volume counter back, never an enabled panning one), and a loop that
// ends on the sustain point is left once the key is released.
#include <cstdint>

#include "replay/full_internal.h"

namespace {

constexpr int32_t ENVELOPE_MAX_VALUE = 64;
constexpr int32_t FIXED_SHIFT = 16;
constexpr int32_t FIXED_ONE = 1 << FIXED_SHIFT;
constexpr int32_t ENVELOPE_MAX_FIXED = ENVELOPE_MAX_VALUE * FIXED_ONE;
// The counter is 16 bits wide: a held panning envelope that the key-off left behind reaches its
// point again when the counter comes round.
constexpr int32_t COUNTER_MASK = 0xFFFF;
constexpr uint8_t ENVELOPE_SUSTAIN = 2;
constexpr uint8_t ENVELOPE_LOOP = 4;

// What an instrument says about one envelope.
struct Shape {
    uint8_t flags;
    int32_t count;
    const EnvelopePoint* points;
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t sustainPoint;
};

// The channel's running state of one envelope. tick is the counter value the next step compares.
struct Counter {
    int32_t& point;
    int32_t& tick;
    int32_t& fixed;
    int32_t& value;
    int32_t& step;
    uint8_t& done;
};

Shape VolumeShape(const Instrument* in) {
    return {in->volumeEnvelopeFlags, ClampInt(in->volumePointCount, 0, ENVELOPE_LOADED_POINTS), in->volumeEnvelope,
            in->volumeLoopStart,     in->volumeLoopEnd,  in->volumeSustainPoint};
}

Shape PanShape(const Instrument* in) {
    return {in->panEnvelopeFlags, ClampInt(in->panPointCount, 0, ENVELOPE_LOADED_POINTS), in->panEnvelope,
            in->panLoopStart,     in->panLoopEnd,  in->panSustainPoint};
}

Counter VolumeCounter(Channel* ch) {
    return {ch->volEnvPoint, ch->volEnvTick, ch->volEnvFixed, ch->volEnvValue, ch->volEnvStep, ch->volEnvDone};
}

Counter PanCounter(Channel* ch) {
    return {ch->panEnvPoint, ch->panEnvTick, ch->panEnvFixed, ch->panEnvValue, ch->panEnvStep, ch->panEnvDone};
}

// A point's value, never above 64, so the 16.16 arithmetic cannot overflow.
int32_t PointValue(const EnvelopePoint& point) {
    return point.value > ENVELOPE_MAX_VALUE ? ENVELOPE_MAX_VALUE : point.value;
}

void Step(const Channel* ch, const Shape& e, Counter c) {
    if (c.point >= 0 && c.point < e.count) {
        if (c.tick != e.points[c.point].tick) {
            // Ticks that run backwards in a malformed envelope would keep the value moving; it stays
            // within the range any envelope can reach.
            int64_t moved = static_cast<int64_t>(c.fixed) + c.step;
            if (moved < 0) moved = 0;
            if (moved > ENVELOPE_MAX_FIXED) moved = ENVELOPE_MAX_FIXED;
            c.fixed = static_cast<int32_t>(moved);
        } else {
            const bool sustainOn = (e.flags & ENVELOPE_SUSTAIN) != 0;
            // A loop ending on the sustain point loops only while the key is held.
            const bool escapes = sustainOn && e.loopEnd == e.sustainPoint && ch->keyOff != 0;
            if ((e.flags & ENVELOPE_LOOP) != 0 && c.point == e.loopEnd && e.loopStart < e.count && !escapes) {
                c.point = e.loopStart;
                c.tick = e.points[e.loopStart].tick;
            }
            const int32_t p = c.point;
            const int32_t t0 = e.points[p].tick;
            const int32_t y0 = PointValue(e.points[p]);
            if (p == e.count - 1) {
                c.value = y0;
                c.done = 1;
                return;
            }
            c.fixed = y0 * FIXED_ONE;
            if (sustainOn && p == e.sustainPoint && ch->keyOff == 0) {
                // The hold lets the counter run on; the key-off winds a volume counter back to the point.
                // The point is the one held, also after a jump back to a loop start that sustains.
                c.step = 0;
            } else {
                const int32_t t1 = e.points[p + 1].tick;
                const int32_t y1 = PointValue(e.points[p + 1]);
                c.step = t1 == t0 ? 0 : ((y1 * FIXED_ONE) - (y0 * FIXED_ONE)) / (t1 - t0);
                c.point = p + 1;
            }
        }
    }
    c.value = c.fixed >> FIXED_SHIFT;
    c.tick = (c.tick + 1) & COUNTER_MASK;
}

// The key-off puts a counter that ran past its point one step in front of it again.
void WindBack(const Shape& e, Counter c) {
    if (c.point < 0 || c.point >= e.count) return;
    const int32_t target = e.points[c.point].tick;
    const int32_t passed = (c.tick - 1) & COUNTER_MASK;
    if (passed >= target) c.tick = target;
}

}  // namespace

void FullStepVolumeEnvelope(Channel* ch, const Instrument* instrument) {
    if ((instrument->volumeEnvelopeFlags & 1) == 0 || ch->volEnvDone != 0) return;
    Step(ch, VolumeShape(instrument), VolumeCounter(ch));
    ch->updateFlags |= UPDATE_VOLUME;
}

void FullStepPanEnvelope(Channel* ch, const Instrument* instrument) {
    if ((instrument->panEnvelopeFlags & 1) == 0 || ch->panEnvDone != 0) return;
    Step(ch, PanShape(instrument), PanCounter(ch));
    ch->updateFlags |= UPDATE_PAN;
}

void FullReleaseEnvelopes(Channel* ch, const Instrument* instrument) {
    // Only the volume counter: the original winds back the panning counter of a disabled panning
    // envelope alone, so an enabled one that holds its sustain point at the key-off stays there.
    if ((instrument->volumeEnvelopeFlags & 1) != 0) WindBack(VolumeShape(instrument), VolumeCounter(ch));
}
