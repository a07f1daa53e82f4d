// Effects and volume-column commands on the first and later ticks, driven through the sequencer.
// Where possible a second channel spells out the result and both must end in the same state.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "replay/replay.h"
#include "tests/support/replay_fixture.h"

namespace {

using namespace replaytest;

constexpr uint8_t C4 = NOTE_C4;
constexpr uint8_t KEY_OFF = NOTE_KEY_OFF_IN_FILE;

// Each test fills cells of a 4-channel, one-pattern song at speed 4 with one instrument of volume
// 40, then calls Play. Play loads the spec anew and starts a fresh player, so spec changes count
// only from the next Play. Cells are note, instrument, volume column, effect and parameter.
struct EffectsTest : ::testing::Test {
    xmw::ModuleSpec spec = Song(4, {8}, {0});
    ModulePtr module;
    PlayerPtr player;
    Channel* channels = nullptr;
    Voice* voices = nullptr;
    void SetUp() override {
        spec.speed = 4;
        spec.instruments.push_back(ToneInstrument(40));
    }
    xmw::Cell& At(int row, int channel) { return CellAt(spec, 0, row, channel); }
    void Play() {
        // The old player is released before Load replaces the module it was made for.
        player.reset();
        module = Load(spec);
        ASSERT_NE(module, nullptr);
        player = MakePlayer(module.get());
        Start(player.get());
        channels = player->channels;
        voices = player->voices;
    }
    void Tick(int ticks = 1) { RunTicks(player.get(), ticks); }
    // Ticks through whole rows at the song's speed.
    void Rows(int rows) { Tick(rows * spec.speed); }
};

TEST_F(EffectsTest, VolumeColumnMatchesTheVolumeItSpellsOut) {
    struct Case {
        uint8_t command;
        int32_t volume;  // after one row of 4 ticks, from the sample's default 40
    };
    // Channel 1 spells each result out as column 0x10 + volume, e.g. 0x24 for 20. 0x50 sets 64;
    // 0x5A would be 74 and, like 0x0F and 0xA3, leaves 40.
    const Case cases[] = {{0x65, 20}, {0x6F, 0}, {0x85, 35}, {0x75, 60}, {0x7F, 64}, {0x95, 45},
                          {0x50, 64}, {0x5A, 40}, {0x10, 0},  {0x30, 32}, {0x0F, 40}, {0xA3, 40}};
    for (const Case& c : cases) {
        spec.patterns[0].cells.clear();
        At(0, 0) = {C4, 1, c.command, 0, 0};
        At(0, 1) = {C4, 1, static_cast<uint8_t>(0x10 + c.volume), 0, 0};
        Play();
        Rows(1);
        EXPECT_EQ(channels[0].volume, c.volume) << std::hex << int(c.command);
        EXPECT_EQ(channels[1].volume, c.volume);
        EXPECT_EQ(channels[0].voice->volume, channels[1].voice->volume) << std::hex << int(c.command);
    }
}

TEST_F(EffectsTest, PanColumnMatchesEffectEight) {
    struct Case {
        uint8_t command;
        int32_t pan;  // after one row of 4 ticks, from the sample's default 128
    };
    // 0xCx sets pan to x × 16 (0xCF gives 240), and 0xD5 and 0xEF slide from 128 to 108 and 188.
    // Channel 1 sets the same pan with effect 8, and both voices must match.
    const Case cases[] = {{0xC8, 128}, {0xC0, 0}, {0xCF, 240}, {0xD5, 108}, {0xE5, 148}, {0xEF, 188}};
    for (const Case& c : cases) {
        spec.patterns[0].cells.clear();
        At(0, 0) = {C4, 1, c.command, 0, 0};
        At(0, 1) = {C4, 1, 0, 8, static_cast<uint8_t>(c.pan)};
        Play();
        Rows(1);
        EXPECT_EQ(channels[0].pan, c.pan) << std::hex << int(c.command);
        EXPECT_EQ(channels[0].voice->pan, channels[1].voice->pan);
        EXPECT_EQ(channels[0].voice->leftVolume, channels[1].voice->leftVolume);
        EXPECT_EQ(channels[0].voice->rightVolume, channels[1].voice->rightVolume);
    }
}

// From pan 10, 0xD5 slides the channel to −10 while the voice is clamped to 0 with a silent right
// side. 0xE5 on row 1 slides back by 20, so both read 10 again.
TEST_F(EffectsTest, PanSlidesKeepTheChannelPanUnclamped) {
    spec.instruments[0] = ToneInstrument(64, 10);
    At(0, 0) = {C4, 1, 0xD5, 0, 0};
    At(1, 0) = {0, 0, 0xE5, 0, 0};
    Play();
    Rows(1);
    EXPECT_EQ(channels[0].pan, -10);
    EXPECT_EQ(channels[0].voice->pan, 0);
    EXPECT_EQ(channels[0].voice->rightVolume, 0);
    Rows(1);
    EXPECT_EQ(channels[0].pan, 10);
    EXPECT_EQ(channels[0].voice->pan, 10);
}

// Left is 127 × (255 − pan) / 255 and right 127 × pan / 255: pan 128 gives 63 on both sides, as
// 16129/255 and 16256/255 truncate to 63.
TEST_F(EffectsTest, PanEffectPutsPanZeroLeftAnd255Right) {
    At(0, 0) = {C4, 1, 0x50, 8, 0};
    At(0, 1) = {C4, 1, 0x50, 8, 255};
    At(0, 2) = {C4, 1, 0x50, 8, 128};
    Play();
    Tick();
    EXPECT_EQ(channels[0].voice->leftVolume, 127);
    EXPECT_EQ(channels[0].voice->rightVolume, 0);
    EXPECT_EQ(channels[1].voice->leftVolume, 0);
    EXPECT_EQ(channels[1].voice->rightVolume, 127);
    EXPECT_EQ(channels[2].voice->leftVolume, 127 * 127 / 255);
    EXPECT_EQ(channels[2].voice->rightVolume, 127 * 128 / 255);
}

TEST_F(EffectsTest, PanEnvelopeTowardZeroMovesTheSoundLeft) {
    // Value 32 at the first point centres the sound (63 a side). The fall to 0 over 8 ticks must
    // move it further left on every tick, ending at voice pan 0.
    spec.instruments[0].panEnvelope.points = {{0, 32}, {8, 0}};
    spec.instruments[0].panEnvelope.flags = 1;
    At(0, 0) = {C4, 1, 0x50, 0, 0};
    Play();
    Tick();
    EXPECT_EQ(channels[0].voice->leftVolume, 63);
    EXPECT_EQ(channels[0].voice->rightVolume, 63);
    for (int t = 1; t <= 8; ++t) {
        const Voice before = *channels[0].voice;
        Tick();
        EXPECT_GT(channels[0].voice->leftVolume, before.leftVolume) << t;
        EXPECT_LT(channels[0].voice->rightVolume, before.rightVolume) << t;
    }
    EXPECT_EQ(channels[0].voice->pan, 0);
    EXPECT_EQ(channels[0].voice->leftVolume, 127);
    EXPECT_EQ(channels[0].voice->rightVolume, 0);
}

TEST_F(EffectsTest, VolumeSlideAndVibratoSlideShareTheMemory) {
    At(0, 0) = {C4, 1, 0, 10, 0x02};
    At(0, 1) = {C4, 1, 0, 6, 0x02};
    At(1, 0) = {0, 0, 0, 10, 0};
    At(1, 1) = {0, 0, 0, 6, 0};
    At(2, 0) = {0, 0, 0, 10, 0x3C};  // a non-zero high nibble wins
    At(2, 1) = {0, 0, 0, 6, 0x3C};
    Play();
    // Effects 10 and 6 with 0x02 slide down 2 a tick, but never on a row's first tick. Parameter 0
    // reuses the memory, and 0x3C on row 2 slides up 3, giving 40 38 36 34, 34 32 30 28, 28 31 34
    // 37.
    const int32_t expected[] = {40, 38, 36, 34, 34, 32, 30, 28, 28, 31, 34, 37};
    for (int32_t volume : expected) {
        Tick();
        EXPECT_EQ(channels[0].volume, volume);
        EXPECT_EQ(channels[1].volume, volume);
        EXPECT_NE(channels[0].updateFlags & UPDATE_VOLUME, 0);
    }
}

// A zero slide with nothing remembered leaves volume 40 but still flags UPDATE_VOLUME.
TEST_F(EffectsTest, ZeroSlideMemoryStillUpdatesTheVolume) {
    At(0, 0) = {C4, 1, 0, 10, 0};
    Play();
    Tick(2);
    EXPECT_EQ(channels[0].volume, 40);
    EXPECT_EQ(channels[0].updateFlags & UPDATE_VOLUME, UPDATE_VOLUME);
}

// Effect 14 with 0xAx adds x once per row, and 0xA0 reuses the last x, so rows give 40, 43, 46. On
// row 3 the column slide 0x7F with 0xAF reaches the ceiling 64.
TEST_F(EffectsTest, FineVolumeUpActsOnceAndRemembers) {
    At(0, 0) = {C4, 1, 0, 14, 0xA0};  // nothing remembered yet: adds 0
    At(1, 0) = {0, 0, 0, 14, 0xA3};
    At(2, 0) = {0, 0, 0, 14, 0xA0};
    At(3, 0) = {0, 0, 0x7F, 14, 0xAF};
    Play();
    const int32_t afterRow[] = {40, 43, 46, 64};
    for (int32_t volume : afterRow) {
        Rows(1);
        EXPECT_EQ(channels[0].volume, volume);
    }
}

// Each pair runs on channel 0 beside channel 1 with the same note and no effect, and again on row
// 1 without a note. After every tick both must agree, and speed 4, tempo 125 and global volume 64
// must hold.
TEST_F(EffectsTest, UnimplementedEffectsChangeNothing) {
    const uint8_t cases[][2] = {{14, 0x12}, {14, 0x25}, {14, 0x91}, {14, 0xB1}, {14, 0xC1}, {14, 0xD1},
                                {14, 0x61}, {14, 0xF1}, {14, 0x01}, {7, 0x44},  {9, 0x10},  {11, 0x01},
                                {12, 0x20}, {17, 0x11}, {18, 0x44}, {19, 0x21}, {21, 0x05}, {25, 0x11},
                                {27, 0x33}, {29, 0x11}, {33, 0x11}, {255, 0xFF}};
    for (const auto& c : cases) {
        spec.patterns[0].cells.clear();
        At(0, 0) = {C4, 1, 0, c[0], c[1]};
        At(0, 1) = {C4, 1, 0, 0, 0};
        At(1, 0) = {0, 0, 0, c[0], c[1]};
        Play();
        for (int t = 0; t < 8; ++t) {
            Tick();
            EXPECT_EQ(channels[0].volume, channels[1].volume) << int(c[0]) << " " << int(c[1]);
            EXPECT_EQ(channels[0].period, channels[1].period);
            EXPECT_EQ(channels[0].periodDelta, channels[1].periodDelta);
            EXPECT_EQ(channels[0].pan, channels[1].pan);
            EXPECT_EQ(channels[0].keyOff, channels[1].keyOff);
            EXPECT_EQ(channels[0].voice->volume, channels[1].voice->volume);
            EXPECT_EQ(VoiceSpeed(*channels[0].voice), VoiceSpeed(*channels[1].voice));
        }
        EXPECT_EQ(module->speed, 4);
        EXPECT_EQ(module->bpm, 125);
        EXPECT_EQ(module->globalVolume, 64);
    }
}

// The period moves 4 per parameter unit on each tick after a row's first. Two rows give 6 such
// ticks: 4608 − 6 × 4 × 4 on channel 0 and 4608 + 6 × 3 × 4 on channel 1, with row 1's parameter 0
// reusing the memory.
TEST_F(EffectsTest, PortamentosUseTheirMemories) {
    At(0, 0) = {C4, 1, 0, 1, 0x04};
    At(1, 0) = {0, 0, 0, 1, 0};
    At(0, 1) = {C4, 1, 0, 2, 0x03};
    At(1, 1) = {0, 0, 0, 2, 0};
    Play();
    Rows(2);
    EXPECT_EQ(channels[0].period, 4608 - 6 * 16);
    EXPECT_EQ(channels[1].period, 4608 + 6 * 12);
    EXPECT_EQ(channels[0].portaUpMemory, 0x04);
    EXPECT_EQ(channels[1].portaDownMemory, 0x03);
}

TEST_F(EffectsTest, PortamentoUpStopsAt56) {
    At(0, 0) = {96, 1, 0, 1, 0xFF};  // period 1600
    Play();
    Tick(2);
    // 1600 − 0xFF × 4 = 1600 − 1020 = 580 after tick 1; the next step would pass below 56, so the
    // period stops there.
    EXPECT_EQ(channels[0].period, 580);
    Tick();
    EXPECT_EQ(channels[0].period, 56);
}

// For both period tables (flags 1 and 0), a slide down kept running for 20000 ticks must never
// lower the period and must settle where the voice sounds at 100.
TEST_F(EffectsTest, PortamentoDownFarStaysAtTheFrequencyFloor) {
    for (uint16_t flags : {1, 0}) {
        spec.flags = flags;
        spec.speed = 31;
        At(0, 0) = {C4, 1, 0, 2, 0xFF};
        for (int r = 1; r < 8; ++r) At(r, 0) = {0, 0, 0, 2, 0};
        At(7, 1) = {0, 0, 0, 13, 0x01};  // loop rows 1 to 7, never striking the note again
        Play();
        int32_t previous = 0;
        for (int i = 0; i < 20000; ++i) {
            Tick();
            ASSERT_GE(channels[0].period, previous);
            previous = channels[0].period;
        }
        Tick(100);
        EXPECT_EQ(channels[0].period, previous);  // it stopped growing
        EXPECT_EQ(VoiceSpeed(*channels[0].voice), SpeedOfFrequency(100));
    }
}

// Effect 3 with a new note and instrument 2 keeps the voice, its position, the note C4 − 1 and
// instrument index 0. Only portaTarget moves, to 4608 − 2 × 64, and speed 8 then slides 32 a tick
// until the target 4480.
TEST_F(EffectsTest, TonePortamentoSlidesWithoutRestartingOrLatching) {
    spec.instruments.push_back(ToneInstrument(50, 128, 12));  // would sound an octave up, were it latched
    At(0, 0) = {C4, 1, 0, 0, 0};
    At(1, 0) = {C4 + 2, 2, 0, 3, 0x08};
    At(2, 0) = {0, 0, 0, 3, 0};
    Play();
    Rows(1);
    Voice* voice = channels[0].voice;
    voice->position = 123;
    Tick();
    EXPECT_EQ(channels[0].voice, voice);
    EXPECT_EQ(voice->position, 123);
    EXPECT_EQ(channels[0].note, C4 - 1);
    EXPECT_EQ(channels[0].instrument, 0);
    EXPECT_EQ(channels[0].volume, 40);  // the reset used the sample of the previous instrument and note
    EXPECT_EQ(channels[0].portaTarget, 4608 - 128);
    // Row 2 repeats the effect from memory; its first tick does not move the period.
    const int32_t periods[] = {4608, 4576, 4544, 4512, 4512, 4480, 4480};
    EXPECT_EQ(channels[0].period, periods[0]);
    for (int i = 1; i < 7; ++i) {
        Tick();
        EXPECT_EQ(channels[0].period, periods[i]);
    }
}

// Column 0xF2 acts as effect 3 with 0x20: 32 × 4 = 128 a tick toward the octave above, giving 4608
// − 3 × 128 after tick 3. Channel 2 has both and slides 256 a tick.
TEST_F(EffectsTest, TonePortamentoColumnMatchesTheEffect) {
    for (int ch = 0; ch < 3; ++ch) {
        At(0, ch) = {C4, 1, 0, 0, 0};
        At(1, ch) = {C4 + 12, 0, 0, 3, 0};  // target one octave up, speed still 0
    }
    At(2, 0) = {0, 0, 0, 3, 0x20};
    At(2, 1) = {0, 0, 0xF2, 0, 0};
    At(2, 2) = {0, 0, 0xF2, 3, 0x20};  // both act: two steps per tick
    Play();
    Rows(2);
    EXPECT_EQ(channels[0].period, 4608);
    for (int t = 0; t < 4; ++t) {
        Tick();
        EXPECT_EQ(channels[0].period, channels[1].period);
        EXPECT_EQ(VoiceSpeed(*channels[0].voice), VoiceSpeed(*channels[1].voice));
        EXPECT_EQ(channels[2].period, t == 0 ? 4608 : 4608 - t * 256);
    }
    EXPECT_EQ(channels[0].period, 4608 - 3 * 128);
}

// Column 0xF4 with a note jumps at once to its period, 3840 = 4608 − 12 × 64, keeps the voice and
// its position, and does not slide later.
TEST_F(EffectsTest, NoteWithPortamentoColumnJumpsWithoutRestart) {
    At(0, 0) = {C4, 1, 0, 0, 0};
    At(1, 0) = {C4 + 12, 0, 0xF4, 0, 0};
    Play();
    Rows(1);
    Voice* voice = channels[0].voice;
    voice->position = 77;
    Tick();
    EXPECT_EQ(channels[0].period, 3840);
    EXPECT_EQ(channels[0].note, C4 + 11);
    EXPECT_EQ(channels[0].voice, voice);
    EXPECT_EQ(voice->position, 77);
    Tick(3);
    EXPECT_EQ(channels[0].period, 3840);
}

// Each tick after a row's first applies the phase and then advances it by the speed 4. A row's
// first tick only applies it, so phase 12 shows on ticks 0 and 1 of row 1, and five advances leave
// vibratoPos at 20.
TEST_F(EffectsTest, VibratoAppliesThePhaseTwiceThenAdvances) {
    At(0, 0) = {C4, 1, 0, 4, 0x48};
    At(1, 0) = {0, 0, 0, 4, 0};
    Play();
    const int32_t deltas[] = {0, 0, -24, -44, -56, -56, -60};
    for (int32_t delta : deltas) {
        Tick();
        EXPECT_EQ(channels[0].periodDelta, delta);
    }
    EXPECT_EQ(channels[0].vibratoPos, 20);
}

// Column 0xA4 on row 0 sets speed 4 and 0xB8 on row 1 depth 8, matching effect 4 with 0x48 on
// channel 1.
TEST_F(EffectsTest, VibratoColumnMatchesTheEffect) {
    At(0, 0) = {C4, 1, 0xA4, 0, 0};
    At(1, 0) = {0, 0, 0xB8, 0, 0};
    At(0, 1) = {C4, 1, 0, 0, 0};
    At(1, 1) = {0, 0, 0, 4, 0x48};
    Play();
    Rows(1);
    for (int t = 0; t < 4; ++t) {
        Tick();
        EXPECT_EQ(channels[0].periodDelta, channels[1].periodDelta) << t;
        EXPECT_EQ(channels[0].vibratoPos, channels[1].vibratoPos);
        EXPECT_EQ(VoiceSpeed(*channels[0].voice), VoiceSpeed(*channels[1].voice));
    }
    EXPECT_NE(channels[0].vibratoPos, 0);
}

TEST_F(EffectsTest, VibratoColumnWithOtherEffects) {
    At(0, 0) = {C4, 1, 0xB8, 4, 0x40};  // both advance the phase
    At(0, 1) = {C4, 1, 0xA4, 0, 0};
    At(1, 1) = {0, 0, 0xB8, 1, 0x01};  // the portamento zeroes the offset; the phase still moves
    Play();
    Tick(2);
    // Each of the two advances by 4, so tick 1 reaches 8 and tick 2 reaches 16.
    EXPECT_EQ(channels[0].vibratoPos, 8);
    Tick();
    EXPECT_EQ(channels[0].vibratoPos, 16);
    Tick(4);  // to the third tick of row 1
    EXPECT_EQ(channels[1].periodDelta, 0);
    EXPECT_EQ(channels[1].vibratoPos, 8);
}

TEST_F(EffectsTest, ArpeggioPlaysTheChordNotes) {
    for (uint16_t flags : {1, 0}) {
        spec.flags = flags;
        spec.speed = 6;
        // 0x37 cycles the base note, +3 and +7 semitones, which channels 1, 2 and 3 play outright.
        At(0, 0) = {C4, 1, 0, 0, 0x37};
        At(0, 1) = {C4, 1, 0, 0, 0};
        At(0, 2) = {C4 + 3, 1, 0, 0, 0};
        At(0, 3) = {C4 + 7, 1, 0, 0, 0};
        Play();
        for (int t = 0; t < 6; ++t) {
            Tick();
            // The Amiga table has no fixed semitone step, so there the arpeggio keeps the note.
            const int chordChannel = flags == 0 ? 1 : (t % 3 == 0 ? 1 : t % 3 == 1 ? 2 : 3);
            EXPECT_EQ(VoiceSpeed(*channels[0].voice), VoiceSpeed(*channels[chordChannel].voice)) << t;
        }
    }
}

TEST_F(EffectsTest, ArpeggioZeroIsNoArpeggio) {
    At(0, 0) = {C4, 1, 0, 0, 0};
    Play();
    for (int t = 0; t < 4; ++t) {
        Tick();
        EXPECT_EQ(channels[0].periodDelta, 0);
        // Without arpeggio the pitch stays at C4's 8363.
        EXPECT_EQ(VoiceSpeed(*channels[0].voice), SpeedOfFrequency(8363));
    }
}

TEST_F(EffectsTest, SetSpeedTempoAndGlobalVolume) {
    // Effect 15 below 32 sets the speed and from 32 the tempo; effect 16 sets global volume, 0x50
    // (80) leaving 64 and 0x20 giving 32.
    At(0, 0) = {0, 0, 0, 15, 31};
    At(0, 1) = {0, 0, 0, 16, 0x50};
    At(1, 0) = {0, 0, 0, 15, 32};
    At(1, 1) = {0, 0, 0, 16, 0x20};
    Play();
    Tick();
    EXPECT_EQ(module->speed, 31);
    EXPECT_EQ(module->globalVolume, 64);
    Tick(31);
    EXPECT_EQ(module->bpm, 32);
    // 3445 matches 44100 × 5 / (2 × 32), truncated, as 882 does for tempo 125.
    EXPECT_EQ(module->samplesPerTick, 3445);
    EXPECT_EQ(module->globalVolume, 32);
}

// Key-off by note and by effect 20 release alike.
TEST_F(EffectsTest, KeyOffWithoutVolumeEnvelopeSilencesAtOnce) {
    At(0, 0) = {C4, 1, 0, 0, 0};
    At(0, 1) = {C4, 1, 0, 0, 0};
    // Channel 0 keys off by note and channel 1 by effect 20 on row 1; with no volume envelope both
    // drop to volume 0 on that row's first tick.
    At(1, 0) = {KEY_OFF, 0, 0, 0, 0};
    At(1, 1) = {0, 0, 0, 20, 0};
    At(2, 0) = {C4, 0, 0, 0, 0};  // a new note without instrument stays released
    At(2, 1) = {C4, 0, 0, 0, 0};
    At(3, 0) = {KEY_OFF, 1, 0, 0, 0};  // instrument and key-off: reset first, released at once
    Play();
    Rows(1);
    EXPECT_GT(channels[0].voice->volume, 0);
    Tick();
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(channels[ch].keyOff, 1);
        EXPECT_EQ(channels[ch].volEnvValue, 0);
        EXPECT_EQ(channels[ch].voice->volume, 0);
    }
    Tick(3);
    Voice* before = channels[0].voice;
    Tick();
    EXPECT_NE(channels[0].voice, before);  // the note started on the twin
    EXPECT_EQ(channels[0].keyOff, 1);
    EXPECT_EQ(channels[0].voice->volume, 0);
    EXPECT_EQ(channels[1].voice->volume, 0);
    Tick(3);
    // A fadeout of 5 shows that row 3's instrument reset restores 65536 before the key-off
    // applies.
    channels[0].fadeoutVolume = 5;
    Tick();
    EXPECT_EQ(channels[0].fadeoutVolume, 65536);  // the reset ran
    EXPECT_EQ(channels[0].keyOff, 1);
    EXPECT_EQ(channels[0].voice->volume, 0);
}

TEST_F(EffectsTest, KeyOffReleasesTheSustainAndFades) {
    xmw::InstrumentSpec& instrument = spec.instruments[0];
    instrument.samples[0].volume = 64;
    // The envelope falls 8 a tick to 32 at tick 4 and holds at sustain point 1 while the key is
    // down. After release it falls 4 a tick toward 0 at tick 12, and fadeout takes 2 × 0x400 =
    // 2048 a tick.
    instrument.volumeEnvelope.points = {{0, 64}, {4, 32}, {12, 0}};
    instrument.volumeEnvelope.sustain = 1;
    instrument.volumeEnvelope.flags = 1 | 2;
    instrument.fadeout = 0x400;  // stored value; the channel loses twice that per tick
    At(0, 0) = {C4, 1, 0, 0, 0};
    At(0, 1) = {C4, 1, 0, 0, 0};
    At(2, 0) = {KEY_OFF, 0, 0, 0, 0};
    At(2, 1) = {0, 0, 0, 20, 0};
    Play();
    const int32_t held[] = {64, 56, 48, 40, 32, 32, 32, 32};
    for (int32_t value : held) {
        Tick();
        EXPECT_EQ(channels[0].volEnvValue, value);
        EXPECT_EQ(channels[0].fadeoutVolume, 65536);
    }
    const int32_t released[] = {32, 28, 24, 20, 16, 12};
    for (int i = 0; i < 6; ++i) {
        Tick();
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(channels[ch].volEnvValue, released[i]) << i;
            EXPECT_EQ(channels[ch].fadeoutVolume, 65536 - 2048 * (i + 1));
        }
    }
    // 64 x 12/64 x (65536 - 6 x 2048)/65536 of 127.5.
    EXPECT_EQ(channels[0].voice->volume, 19);
    EXPECT_EQ(channels[1].voice->volume, 19);
}

TEST_F(EffectsTest, FadeoutStopsAtZero) {
    xmw::InstrumentSpec& instrument = spec.instruments[0];
    instrument.volumeEnvelope.points = {{0, 64}, {100, 64}};
    instrument.volumeEnvelope.flags = 1;
    instrument.fadeout = 0x7000;
    // Effect 20 releases at once and 0x7000 becomes 0xE000 = 57344 a tick, leaving 8192 after one
    // tick and 0, not a negative value, after two.
    At(0, 0) = {C4, 1, 0, 20, 0};
    Play();
    Tick();
    EXPECT_EQ(channels[0].fadeoutVolume, 65536 - 0xE000);
    Tick();
    EXPECT_EQ(channels[0].fadeoutVolume, 0);
    EXPECT_EQ(channels[0].voice->volume, 0);
}

TEST_F(EffectsTest, InstrumentWithoutNoteResetsWithoutRestart) {
    spec.instruments.push_back(ToneInstrument(50, 30));
    // Row 0 sets volume 16 (column 0x20) and pan 0x10; the bare instrument 2 on row 1 brings its
    // sample's 50 and 30 without restarting the voice.
    At(0, 0) = {C4, 1, 0x20, 8, 0x10};
    At(1, 0) = {0, 2, 0, 0, 0};
    Play();
    Rows(1);
    EXPECT_EQ(channels[0].volume, 16);
    Voice* voice = channels[0].voice;
    voice->position = 99;
    Tick();
    EXPECT_EQ(channels[0].instrument, 1);
    EXPECT_EQ(channels[0].volume, 50);  // from the new instrument's sample for the current note
    EXPECT_EQ(channels[0].pan, 30);
    EXPECT_EQ(channels[0].voice, voice);
    EXPECT_EQ(voice->position, 99);
}

TEST_F(EffectsTest, SuccessiveNotesAlternateTwinVoices) {
    spec.speed = 1;
    for (int r = 0; r < 3; ++r) At(r, 3) = {C4, 1, 0, 0, 0};
    Play();
    // At speed 1 each new note moves channel 3 between voice 3 and its twin 35 (3 + MAX_CHANNELS),
    // starting at position 0.
    const int expected[] = {3, 35, 3};
    for (int voice : expected) {
        Tick();
        EXPECT_EQ(channels[3].voice, &voices[voice]);
        EXPECT_EQ(voices[voice].position, 0);
        EXPECT_GT(voices[voice].volume, 0);
    }
    // The voice left behind is silenced but keeps its sample.
    EXPECT_EQ(voices[35].volume, 0);
    EXPECT_EQ(voices[35].sample, voices[3].sample);
}

TEST_F(EffectsTest, NotesWithoutAnyInstrumentNumberAreSilent) {
    At(0, 0) = {C4, 0, 0, 0, 0};
    // Column 0x40 would set volume 48, yet a note with no instrument ever given still plays at 0.
    At(0, 1) = {C4, 0, 0x40, 0, 0};
    Play();
    Tick();
    EXPECT_NE(channels[0].voice->sample, nullptr);
    EXPECT_EQ(channels[0].voice->volume, 0);
    EXPECT_EQ(channels[1].voice->volume, 0);
}

TEST_F(EffectsTest, AmigaTableGivesNotesAPeriod) {
    spec.flags = 0;
    spec.speed = 1;
    // Instrument 2 has finetune −128 and instrument 3 relative note 12, the first moving C4 down
    // to 1813 and the second up to 856.
    spec.instruments.push_back(ToneInstrument(64, 128, 0, -128));
    spec.instruments.push_back(ToneInstrument(64, 128, 12, 0));
    struct Case {
        uint8_t note, instrument;
        int32_t period;
    };
    // 1712 x 2^((48 - realNote)/12 - finetune/1536), truncated.
    const Case cases[] = {{C4, 1, 1712}, {C4 + 12, 1, 856}, {C4 - 12, 1, 3424}, {C4 + 1, 1, 1615},
                          {C4, 2, 1813}, {C4, 3, 856},      {1, 1, 27392}};
    // One case per row at speed 1, each read after its own tick.
    for (size_t i = 0; i < std::size(cases); ++i) At(static_cast<int>(i), 0) = {cases[i].note, cases[i].instrument, 0, 0, 0};
    Play();
    for (const Case& c : cases) {
        Tick();
        EXPECT_EQ(channels[0].period, c.period) << int(c.note) << " " << int(c.instrument);
        // The voice frequency is 14317056 divided by the period.
        EXPECT_EQ(VoiceSpeed(*channels[0].voice), SpeedOfFrequency(14317056 / c.period));
    }
}

TEST_F(EffectsTest, AmigaTonePortamentoReachesTheNote) {
    spec.flags = 0;
    At(0, 0) = {C4, 1, 0, 0, 0};
    // 0xFF is fast enough to reach the octave-up period 856 within two rows, and the slide stops
    // on it.
    At(1, 0) = {C4 + 12, 0, 0, 3, 0xFF};
    Play();
    Rows(2);
    EXPECT_EQ(channels[0].period, 856);
    EXPECT_EQ(VoiceSpeed(*channels[0].voice), SpeedOfFrequency(14317056 / 856));
}

}  // namespace

namespace {

// A note that the sample's relative note moves outside C-0 .. B-9 has no pitch and starts nothing; the
// instrument still resets the channel as usual. Notes inside the table are untouched.
TEST_F(EffectsTest, NotesOutsideTheNoteTableStartNothing) {
    struct Case {
        uint8_t note;  // as stored in a cell: 1 is C-0
        int8_t relativeNote;
        bool sounds;
    };
    // realNote = note + relativeNote − 1 must fall in 0..119: 25 − 24 − 1 = 0 sounds and 24 − 24 −
    // 1 = −1 does not, while 96 + 24 − 1 = 119 sounds and 120 does not.
    const Case cases[] = {{13, -24, false}, {24, -24, false}, {25, -24, true}, {1, 0, true},   {1, -1, false},
                          {96, 23, true},   {96, 24, true},   {96, 25, false}, {96, 127, false}, {49, 0, true}};
    for (const Case& c : cases) {
        spec.patterns[0].cells.clear();
        spec.instruments[0] = ToneInstrument(40, 128, c.relativeNote);
        At(0, 0) = {c.note, 1, 0, 0, 0};
        Play();
        Tick();
        EXPECT_EQ(channels[0].voice->sample != nullptr, c.sounds) << int(c.note) << " " << int(c.relativeNote);
        // Volume 40 shows the instrument still reset the channel when nothing sounds.
        EXPECT_EQ(channels[0].volume, 40) << int(c.note) << " " << int(c.relativeNote);
        if (c.sounds) {
            EXPECT_EQ(channels[0].realNote, c.note + c.relativeNote - 1);
        } else {
            EXPECT_EQ(channels[0].period, 0) << "no pitch was taken";
        }
    }
}

}  // namespace
