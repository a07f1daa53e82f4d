// K00 under the full set as the original tracker reads it on a row's first tick: it is a key-off note
// (a note beside it is dropped), unless a tone portamento in the volume column claims the row, which
// then plays without it. Each case plays the K00 row in channel 0 and the row it stands for in channel
// 1; both channels must agree on every tick, and the release must have the volume the rule gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "replay/replay.h"
#include "tests/support/replay_fixture.h"

namespace {

using namespace replaytest;

constexpr uint8_t C4 = NOTE_C4;
constexpr uint8_t OFF = NOTE_KEY_OFF_IN_FILE;
constexpr uint8_t KEY_OFF = 0x14;
constexpr uint8_t PORTA_COLUMN = 0xF1;  // volume-column tone portamento, speed 1
constexpr uint8_t VOLUME_48 = 0x10 + 48;
constexpr int SPEED = 4;
constexpr uint8_t PLAIN = 1;     // no volume envelope
constexpr uint8_t ENVELOPE = 2;  // a volume envelope that sustains at its second point
constexpr uint8_t DEFAULT_VOLUME = 40;

struct Case {
    const char* name;
    uint8_t instrument;  // of the note on row 0
    xmw::Cell withK00;
    xmw::Cell spelled;
    int32_t volume;  // of channel 0 after the K00 row's first tick
    uint8_t keyOff;
};

xmw::InstrumentSpec EnvelopeInstrument() {
    xmw::InstrumentSpec instrument = ToneInstrument(DEFAULT_VOLUME);
    instrument.volumeEnvelope.points = {{0, 64}, {4, 48}, {12, 0}};
    instrument.volumeEnvelope.sustain = 1;
    instrument.volumeEnvelope.flags = 1 | 2;
    instrument.fadeout = 0x200;
    return instrument;
}

void PlayBothChannels(const Case& c) {
    xmw::ModuleSpec spec = Song(2, {8}, {0});
    spec.speed = SPEED;
    xmw::InstrumentSpec plain = ToneInstrument(DEFAULT_VOLUME);
    plain.fadeout = 0x200;
    spec.instruments = {plain, EnvelopeInstrument()};
    for (int channel = 0; channel < 2; ++channel) {
        CellAt(spec, 0, 0, channel) = {C4, c.instrument, 0, 0, 0};
        CellAt(spec, 0, 2, channel) = channel == 0 ? c.withK00 : c.spelled;
    }
    ModulePtr module = Load(spec);
    ASSERT_NE(module, nullptr) << c.name;
    PlayerPtr player = MakePlayer(module.get());
    player->effects = EFFECTS_FULL;
    Start(player.get());
    const Channel& a = player->channels[0];
    const Channel& b = player->channels[1];
    for (int tick = 0; tick < 6 * SPEED; ++tick) {
        RunTicks(player.get(), 1);
        const std::string where = std::string(c.name) + ", tick " + std::to_string(tick);
        ASSERT_EQ(a.volume, b.volume) << where;
        ASSERT_EQ(a.keyOff, b.keyOff) << where;
        ASSERT_EQ(a.volEnvValue, b.volEnvValue) << where;
        ASSERT_EQ(a.fadeoutVolume, b.fadeoutVolume) << where;
        ASSERT_EQ(a.period, b.period) << where;
        ASSERT_EQ(a.voice->volume, b.voice->volume) << where;
        if (tick == 2 * SPEED) {
            EXPECT_EQ(a.volume, c.volume) << where;
            EXPECT_EQ(a.keyOff, c.keyOff) << where;
        }
    }
}

TEST(FullKeyOffEffect, K00OnTheFirstTickIsAKeyOffNote) {
    const Case cases[] = {
        {"K00 alone cuts a note without a volume envelope", PLAIN, {0, 0, 0, KEY_OFF, 0}, {OFF, 0, 0, 0, 0}, 0, 1},
        {"a note beside K00 is dropped", PLAIN, {C4 + 5, 0, 0, KEY_OFF, 0}, {OFF, 0, 0, 0, 0}, 0, 1},
        {"an instrument number beside K00 restores the volume, which then fades",
         PLAIN, {0, 1, 0, KEY_OFF, 0}, {OFF, 1, 0, 0, 0}, DEFAULT_VOLUME, 1},
        {"a volume-column volume beside K00 sets the volume again", PLAIN, {0, 0, VOLUME_48, KEY_OFF, 0},
         {OFF, 0, VOLUME_48, 0, 0}, 48, 1},
        {"note, instrument and K00 with an envelope: released, the note dropped", ENVELOPE,
         {C4 + 2, 2, 0, KEY_OFF, 0}, {OFF, 2, 0, 0, 0}, DEFAULT_VOLUME, 1},
        {"K00 with an envelope leaves the volume and releases the sustain", ENVELOPE, {0, 0, 0, KEY_OFF, 0},
         {OFF, 0, 0, 0, 0}, DEFAULT_VOLUME, 1},
        {"a volume-column portamento claims the row: K00 does nothing", PLAIN,
         {C4 + 1, 0, PORTA_COLUMN, KEY_OFF, 0}, {C4 + 1, 0, PORTA_COLUMN, 0, 0}, DEFAULT_VOLUME, 0},
        {"the same without a note", ENVELOPE, {0, 0, PORTA_COLUMN, KEY_OFF, 0}, {0, 0, PORTA_COLUMN, 0, 0},
         DEFAULT_VOLUME, 0},
        {"K0x past the row's ticks never releases", PLAIN, {0, 0, 0, KEY_OFF, SPEED}, {0, 0, 0, 0, 0},
         DEFAULT_VOLUME, 0},
    };
    for (const Case& c : cases) PlayBothChannels(c);
}

}  // namespace
