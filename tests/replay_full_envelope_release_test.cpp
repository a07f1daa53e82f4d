// Envelopes of the full set around a key-off, against a per-tick model of the original tracker's
// counter: the counter runs on while a sustain point holds, the key-off winds back only the volume
// counter (an enabled panning envelope that holds stays there), and a loop ending on the sustain point
// is taken only while the key is held. Slopes divide evenly, so the model needs no rounding rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "replay/replay.h"
#include "tests/support/replay_fixture.h"

namespace {

using namespace replaytest;

constexpr int SPEED = 3;
constexpr int ROWS = 16;
constexpr int TICKS = ROWS * SPEED;
constexpr uint8_t ON = 1;
constexpr uint8_t SUSTAIN = 2;
constexpr uint8_t LOOP = 4;

// The original tracker's envelope: a 16-bit counter compared after its increment, a point index that
// a hold leaves alone, a 16.16 value and a step.
struct Ft2Envelope {
    uint16_t counter = 0xFFFF;
    int pos = 0;
    int32_t amp = 0;
    int32_t delta = 0;
};

int32_t Fixed(uint16_t value) { return static_cast<int32_t>(value) << 16; }

int32_t ModelTick(const xmw::EnvelopeSpec& e, Ft2Envelope& s, bool keyHeld) {
    const auto& pts = e.points;
    const int count = static_cast<int>(pts.size());
    if (++s.counter == pts[s.pos].first) {
        s.amp = Fixed(pts[s.pos].second);
        int pos = s.pos;
        const bool sustainOn = (e.flags & SUSTAIN) != 0;
        if ((e.flags & LOOP) != 0 && pos == e.loopEnd && (!sustainOn || pos != e.sustain || keyHeld)) {
            pos = e.loopStart;
            s.counter = pts[pos].first;
            s.amp = Fixed(pts[pos].second);
        }
        ++pos;
        if (pos >= count) {
            s.delta = 0;
        } else if (sustainOn && keyHeld && pos - 1 == e.sustain) {
            s.delta = 0;
        } else {
            s.pos = pos;
            s.delta = (Fixed(pts[pos].second) - Fixed(pts[pos - 1].second)) / (pts[pos].first - pts[pos - 1].first);
            return s.amp >> 16;
        }
    }
    s.amp += s.delta;
    return s.amp >> 16;
}

void ModelKeyOff(const xmw::EnvelopeSpec& e, Ft2Envelope& s) {
    if (s.counter >= e.points[s.pos].first) s.counter = static_cast<uint16_t>(e.points[s.pos].first - 1);
}

struct Case {
    const char* name;
    xmw::EnvelopeSpec volume;
    xmw::EnvelopeSpec pan;
    uint8_t offRow;
    // What the rule must show: the envelope's value some ticks after the key-off.
    bool checkPan;
    int afterOffTick;
    int32_t expected;
};

// The note and its key-off in the first pattern; an empty one after it repeats for the rest.
void PlayCase(const Case& c, int ticks = TICKS) {
    xmw::ModuleSpec spec = Song(1, {ROWS, ROWS}, {0, 1});
    spec.restartPosition = 1;
    spec.speed = SPEED;
    xmw::InstrumentSpec instrument = ToneInstrument(64);
    instrument.volumeEnvelope = c.volume;
    instrument.panEnvelope = c.pan;
    spec.instruments = {instrument};
    CellAt(spec, 0, 0, 0) = {NOTE_C4, 1, 0, 0, 0};
    CellAt(spec, 0, c.offRow, 0) = {NOTE_KEY_OFF_IN_FILE, 0, 0, 0, 0};
    ModulePtr module = Load(spec);
    ASSERT_NE(module, nullptr) << c.name;
    PlayerPtr player = MakePlayer(module.get());
    player->effects = EFFECTS_FULL;
    Start(player.get());
    const Channel& ch = player->channels[0];
    Ft2Envelope volume;
    Ft2Envelope pan;
    const int offTick = c.offRow * SPEED;
    for (int tick = 0; tick < ticks; ++tick) {
        RunTicks(player.get(), 1);
        if (tick == offTick) ModelKeyOff(c.volume, volume);
        const bool held = tick < offTick;
        const std::string where = std::string(c.name) + ", tick " + std::to_string(tick);
        const int32_t wantVolume = (c.volume.flags & ON) != 0 ? ModelTick(c.volume, volume, held) : 64;
        const int32_t wantPan = (c.pan.flags & ON) != 0 ? ModelTick(c.pan, pan, held) : 32;
        ASSERT_EQ(ch.volEnvValue, wantVolume) << where;
        ASSERT_EQ(ch.panEnvValue, wantPan) << where;
        if (tick == offTick + c.afterOffTick) {
            EXPECT_EQ(c.checkPan ? ch.panEnvValue : ch.volEnvValue, c.expected) << where;
        }
    }
}

// 64 at 0, 48 at 4, 32 at 8, 16 at 12, 0 at 16: one point every 4 ticks, 4 units a tick.
xmw::EnvelopeSpec Falling(uint8_t flags, uint8_t sustain, uint8_t loopStart, uint8_t loopEnd) {
    xmw::EnvelopeSpec e;
    e.points = {{0, 64}, {4, 48}, {8, 32}, {12, 16}, {16, 0}};
    e.flags = flags;
    e.sustain = sustain;
    e.loopStart = loopStart;
    e.loopEnd = loopEnd;
    return e;
}

const xmw::EnvelopeSpec NONE{};

TEST(FullEnvelopeRelease, LoopEndingOnTheSustainPointIsLeftAfterTheKeyOff) {
    // The loop runs 48 -> 32 (points 1 .. 2); the key-off falls on tick 15, inside the loop.
    const Case cases[] = {
        {"loop end is the sustain point: escapes to the end", Falling(ON | SUSTAIN | LOOP, 2, 1, 2), NONE, 5,
         false, 4, 20},
        {"loop end is not the sustain point: keeps looping", Falling(ON | SUSTAIN | LOOP, 3, 1, 2), NONE, 5,
         false, 4, 36},
        {"loop end on the sustain point, sustain off: keeps looping", Falling(ON | LOOP, 2, 1, 2), NONE, 5,
         false, 4, 36},
        {"key-off before the loop is reached: never loops", Falling(ON | SUSTAIN | LOOP, 2, 1, 2), NONE, 1,
         false, 8, 20},
        {"the same in a panning envelope", Falling(ON | SUSTAIN, 4, 0, 0), Falling(ON | SUSTAIN | LOOP, 2, 1, 2),
         5, true, 4, 20},
    };
    for (const Case& c : cases) PlayCase(c);
}

TEST(FullEnvelopeRelease, PanningEnvelopeHeldAtTheKeyOffStaysAtItsSustainPoint) {
    // Sustain on point 1 (48, tick 4); the key-off falls on tick 9 (held) or tick 3 (before the hold).
    const Case cases[] = {
        {"panning envelope held at the key-off stays", Falling(ON, 0, 0, 0), Falling(ON | SUSTAIN, 1, 0, 0), 3,
         true, 20, 48},
        {"the volume envelope of the same shape moves on", Falling(ON | SUSTAIN, 1, 0, 0), NONE, 3, false, 8, 16},
        {"panning key-off before the sustain point: passes it", Falling(ON, 0, 0, 0),
         Falling(ON | SUSTAIN, 1, 0, 0), 1, true, 7, 24},
        {"panning envelope without sustain runs to its end", Falling(ON, 0, 0, 0), Falling(ON, 1, 0, 0), 3, true,
         20, 0},
        {"panning envelope off: centre, the volume envelope released", Falling(ON | SUSTAIN, 1, 0, 0), NONE, 3,
         true, 20, 32},
        {"sustain on the loop start: the key-off leaves the hold at once",
         Falling(ON | SUSTAIN | LOOP, 1, 1, 3), NONE, 4, false, 2, 40},
    };
    for (const Case& c : cases) PlayCase(c);
}

TEST(FullEnvelopeRelease, HeldPanningEnvelopeMovesOnWhenItsCounterComesRound) {
    // The 16-bit counter passes the sustain point's tick again 65536 ticks after the hold began.
    constexpr int COUNTER_PERIOD = 65536;
    const Case held = {"panning counter comes round", Falling(ON, 0, 0, 0), Falling(ON | SUSTAIN, 1, 0, 0), 3, true,
                       COUNTER_PERIOD - 1, 32};
    PlayCase(held, COUNTER_PERIOD + 2 * TICKS);
}

}  // namespace
