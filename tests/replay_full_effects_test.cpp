// The full effect set, driven through the sequencer with writer-made songs. Where it can, a second
// channel spells out the result with commands whose meaning is not in doubt, and both channels must end
// in the same state; the position effects are checked by the path the song takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/render.h"
#include "replay/full_internal.h"
#include "replay/replay.h"
#include "tests/support/replay_fixture.h"

namespace {

using namespace replaytest;

constexpr uint8_t C4 = NOTE_C4;
constexpr uint8_t DEFAULT_VOLUME = 40;
constexpr uint8_t VOL = 0x10;  // volume-column "set volume 0"
constexpr int LONG_SAMPLE_FRAMES = 8192;

// An instrument with one sample of many frames, no loop, so that sample offsets land inside it.
xmw::InstrumentSpec LongInstrument() {
    xmw::InstrumentSpec instrument = ToneInstrument(DEFAULT_VOLUME);
    instrument.samples[0].frames.assign(LONG_SAMPLE_FRAMES, 1);
    instrument.samples[0].loop = xmw::NO_LOOP;
    instrument.samples[0].loopStart = 0;
    instrument.samples[0].loopLength = 0;
    return instrument;
}

struct FullEffectsTest : ::testing::Test {
    xmw::ModuleSpec spec = Song(4, {8, 8, 8}, {0});
    ModulePtr module;
    PlayerPtr player;
    Channel* channels = nullptr;
    void SetUp() override {
        spec.speed = 4;
        spec.instruments.push_back(ToneInstrument(DEFAULT_VOLUME));
    }
    xmw::Cell& At(int row, int channel, int pattern = 0) { return CellAt(spec, pattern, row, channel); }
    void Play() {
        player.reset();
        module = Load(spec);
        ASSERT_NE(module, nullptr);
        player = MakePlayer(module.get());
        player->effects = EFFECTS_FULL;
        Start(player.get());
        channels = player->channels;
    }
    void Tick(int ticks = 1) { RunTicks(player.get(), ticks); }
    void Rows(int rows) { Tick(rows * spec.speed); }
    void Clear() {
        for (auto& p : spec.patterns) p.cells.clear();
    }
};

// One row or two of cells for the channel under test and for the channel that spells the result out.
struct SpelledCase {
    const char* name;
    std::vector<xmw::Cell> effect;   // rows of channel 0
    std::vector<xmw::Cell> spelled;  // rows of channel 1
};

void ExpectSameVolume(const Channel& a, const Channel& b, const char* name) {
    EXPECT_EQ(a.volume, b.volume) << name;
    EXPECT_EQ(a.voice->volume, b.voice->volume) << name;
}

TEST_F(FullEffectsTest, VolumeEffectsEndWhereTheSpelledOutVolumeIs) {
    const SpelledCase cases[] = {
        {"C20 sets 32", {{C4, 1, 0, 0x0C, 0x20}}, {{C4, 1, VOL + 32, 0, 0}}},
        {"C50 is held at 64", {{C4, 1, 0, 0x0C, 0x50}}, {{C4, 1, VOL + 64, 0, 0}}},
        {"EA5 adds 5 once", {{C4, 1, 0, 0x0E, 0xA5}}, {{C4, 1, VOL + 45, 0, 0}}},
        {"EB5 takes 5 once", {{C4, 1, 0, 0x0E, 0xB5}}, {{C4, 1, VOL + 35, 0, 0}}},
        {"EA0 repeats the last EAx", {{C4, 1, 0, 0x0E, 0xA3}, {0, 0, 0, 0x0E, 0xA0}}, {{C4, 1, 0, 0, 0}, {0, 0, VOL + 46, 0, 0}}},
        {"EB0 has its own memory", {{C4, 1, 0, 0x0E, 0xA3}, {0, 0, 0, 0x0E, 0xB0}}, {{C4, 1, 0, 0, 0}, {0, 0, VOL + 43, 0, 0}}},
        {"A02 slides down on 3 ticks", {{C4, 1, 0, 0x0A, 0x02}}, {{C4, 1, VOL + 34, 0, 0}}},
        {"A20 slides up on 3 ticks", {{C4, 1, 0, 0x0A, 0x20}}, {{C4, 1, VOL + 46, 0, 0}}},
        {"A00 repeats the last slide", {{C4, 1, 0, 0x0A, 0x02}, {0, 0, 0, 0x0A, 0x00}}, {{C4, 1, 0, 0, 0}, {0, 0, VOL + 28, 0, 0}}},
        {"EC2 cuts on tick 2", {{C4, 1, 0, 0x0E, 0xC2}}, {{C4, 1, VOL, 0, 0}}},
        {"EC0 cuts at once", {{C4, 1, 0, 0x0E, 0xC0}}, {{C4, 1, VOL, 0, 0}}},
        {"volume column 0x85 slides once", {{C4, 1, 0x85, 0, 0}}, {{C4, 1, VOL + 35, 0, 0}}},
        {"volume column 0x65 slides on the later ticks", {{C4, 1, 0x65, 0, 0}}, {{C4, 1, VOL + 25, 0, 0}}},
        {"an instrument alone restores the sample volume", {{C4, 1, VOL + 10, 0, 0}, {0, 1, 0, 0, 0}}, {{C4, 1, 0, 0, 0}, {0, 0, VOL + 40, 0, 0}}},
        {"R21 retriggers every tick, 2 less each time", {{C4, 1, 0, 0x1B, 0x21}}, {{C4, 1, VOL + 32, 0, 0}}},
        {"R81 retriggers with the volume unchanged", {{C4, 1, 0, 0x1B, 0x81}}, {{C4, 1, VOL + 40, 0, 0}}},
        {"R72 halves on ticks 1 and 3", {{C4, 1, 0, 0x1B, 0x72}}, {{C4, 1, VOL + 10, 0, 0}}},
        {"T11 is off on the row's last tick", {{C4, 1, 0, 0x1D, 0x11}}, {{C4, 1, VOL, 0, 0}}},
        {"T20 is on through the row", {{C4, 1, 0, 0x1D, 0x20}}, {{C4, 1, VOL + 40, 0, 0}}},
    };
    for (const SpelledCase& c : cases) {
        Clear();
        for (size_t r = 0; r < c.effect.size(); ++r) At(static_cast<int>(r), 0) = c.effect[r];
        for (size_t r = 0; r < c.spelled.size(); ++r) At(static_cast<int>(r), 1) = c.spelled[r];
        Play();
        Rows(static_cast<int>(c.effect.size()));
        ExpectSameVolume(channels[0], channels[1], c.name);
    }
}

TEST_F(FullEffectsTest, FineAndExtraFinePortamentoMatchTheSlidesTheySpellOut) {
    // At speed 4 a portamento acts on 3 ticks, 4 period units per step of its parameter each time.
    const SpelledCase cases[] = {
        {"E1C = 104 over a row", {{C4, 1, 0, 0x0E, 0x1C}}, {{C4, 1, 0, 0x01, 0x04}}},
        {"E2C = 204 over a row", {{C4, 1, 0, 0x0E, 0x2C}}, {{C4, 1, 0, 0x02, 0x04}}},
        {"X1C = E13", {{C4, 1, 0, 0x21, 0x1C}}, {{C4, 1, 0, 0x0E, 0x13}}},
        {"X2C = E23", {{C4, 1, 0, 0x21, 0x2C}}, {{C4, 1, 0, 0x0E, 0x23}}},
        {"E10 repeats E13", {{C4, 1, 0, 0x0E, 0x13}, {0, 0, 0, 0x0E, 0x10}}, {{C4, 1, 0, 0x01, 0x02}}},
        {"X10 repeats X13", {{C4, 1, 0, 0x21, 0x13}, {0, 0, 0, 0x21, 0x10}}, {{C4, 1, 0, 0x0E, 0x11}, {0, 0, 0, 0x21, 0x12}}},
        {"100 repeats 102", {{C4, 1, 0, 0x01, 0x02}, {0, 0, 0, 0x01, 0x00}}, {{C4, 1, 0, 0x0E, 0x16}, {0, 0, 0, 0x0E, 0x16}}},
    };
    for (const SpelledCase& c : cases) {
        Clear();
        for (size_t r = 0; r < c.effect.size(); ++r) At(static_cast<int>(r), 0) = c.effect[r];
        for (size_t r = 0; r < c.spelled.size(); ++r) At(static_cast<int>(r), 1) = c.spelled[r];
        Play();
        Rows(static_cast<int>(c.effect.size()));
        EXPECT_EQ(channels[0].period, channels[1].period) << c.name;
        EXPECT_NE(channels[0].period, FullNotePeriod(C4 - 1, 0, true)) << c.name << ": the period did not move";
        EXPECT_EQ(VoiceSpeed(*channels[0].voice), VoiceSpeed(*channels[1].voice)) << c.name;
    }
}

TEST_F(FullEffectsTest, SetFinetuneMatchesASampleWithThatFinetune) {
    spec.instruments.push_back(ToneInstrument(DEFAULT_VOLUME, 128, 0, 64));
    At(0, 0) = {C4, 1, 0, 0x0E, 0x5C};  // finetune (12 << 4) - 128 = 64
    At(0, 1) = {C4, 2, 0, 0, 0};
    Play();
    Rows(1);
    EXPECT_EQ(channels[0].period, channels[1].period);
    EXPECT_EQ(channels[0].period, FullNotePeriod(C4 - 1, 0, true) - 32);
}

TEST_F(FullEffectsTest, LinearFinetuneMovesThePeriodHalfAUnitPerStep) {
    // A sample's finetune against a plain note moved by the extra-fine slides (one per row, X1x up and
    // X2x down by x period units) that spell the same period. The original tracker plays the finetune in
    // sixteenths of a semitone (the low three bits dropped, rounding down) whichever tracker saved the
    // file: its own, another under its own name (here: a zero-padded song name, reserved sample bytes
    // cleared) or one that names itself.
    constexpr const char* ORIGINAL = "FastTracker v2.00";
    const std::string laterName("later\0", 6);
    struct Case {
        const char* tracker;
        int8_t finetune;
        std::vector<uint8_t> slides;
        std::string name = "test";
    };
    const Case cases[] = {
        {ORIGINAL, -28, {0x2F, 0x21}},                      // -32: 16 units down
        {ORIGINAL, 5, {0x11, 0x21}},                        // 0: up and down again
        {ORIGINAL, 127, {0x1F, 0x1F, 0x1F, 0x1F}},          // 120: 60 units up
        {ORIGINAL, -1, {0x24}},                             // -8: 4 units down
        {ORIGINAL, 5, {0x11, 0x21}, laterName},             // the same under a later tracker's signs
        {ORIGINAL, -28, {0x2F, 0x21}, laterName},
        {"xmsolo writer", -28, {0x2F, 0x21}},
        {"xmsolo writer", 127, {0x1F, 0x1F, 0x1F, 0x1F}},
        {"Fasttracker II clone", -1, {0x24}},
    };
    for (const Case& c : cases) {
        Clear();
        spec.tracker = c.tracker;
        spec.name = c.name;
        spec.instruments.resize(1);
        spec.instruments[0] = ToneInstrument(DEFAULT_VOLUME, 128, 0, c.finetune);
        spec.instruments.push_back(ToneInstrument(DEFAULT_VOLUME));
        At(0, 0) = {C4, 1, 0, 0, 0};
        At(0, 1) = {C4, 2, 0, 0, 0};
        for (size_t r = 0; r < c.slides.size(); ++r) {
            At(static_cast<int>(r), 1).effect = FX_EXTRA_FINE_PORTA;
            At(static_cast<int>(r), 1).param = c.slides[r];
        }
        Play();
        EXPECT_STREQ(module->tracker, c.tracker);
        Rows(static_cast<int>(c.slides.size()));
        EXPECT_EQ(channels[0].period, channels[1].period) << c.tracker << " finetune " << int(c.finetune);
        EXPECT_EQ(VoiceSpeed(*channels[0].voice), VoiceSpeed(*channels[1].voice))
            << c.tracker << " finetune " << int(c.finetune);
    }
}

TEST_F(FullEffectsTest, PitchKeepsTheFrequencysFraction) {
    // An octave up doubles the speed to the last unit only when the frequency is not rounded to whole
    // hertz on the way; middle C is 8363 Hz under both tables.
    struct Case {
        const char* name;
        uint16_t flags;
        int8_t finetune;
    };
    const Case cases[] = {
        {"linear, finetune 0", 1, 0},
        {"linear, finetune -28", 1, -28},
        {"linear, finetune 77", 1, 77},
        {"Amiga, finetune 0", 0, 0},
    };
    for (const Case& c : cases) {
        Clear();
        spec.flags = c.flags;
        spec.instruments[0] = ToneInstrument(DEFAULT_VOLUME, 128, 0, c.finetune);
        At(0, 0) = {C4, 1, 0, 0, 0};
        At(0, 1) = {C4 + 12, 1, 0, 0, 0};
        Play();
        Tick();
        const uint64_t low = VoiceSpeed(*channels[0].voice);
        const uint64_t high = VoiceSpeed(*channels[1].voice);
        EXPECT_LE(high > 2 * low ? high - 2 * low : 2 * low - high, 1u) << c.name << ": " << low << " " << high;
        if (c.finetune == 0) {
            EXPECT_EQ(low, SpeedOfFrequency(8363)) << c.name;
        }
    }
}

TEST_F(FullEffectsTest, GlobalVolumeSoundsInEveryChannelOfItsTick) {
    // Channels 0 and 2 play the same note around channel 1's global volume command: both voices must
    // have the same volume on every tick, whichever side of the command they lie on.
    const std::vector<xmw::Cell> commands[] = {
        {{0, 0, 0, 0x10, 0x00}},
        {{0, 0, 0, 0x10, 0x20}},
        {{0, 0, 0, 0x11, 0x08}},
        {{0, 0, 0, 0x10, 0x00}, {0, 0, 0, 0x10, 0x40}},
    };
    for (const auto& rows : commands) {
        Clear();
        for (size_t r = 0; r < rows.size(); ++r) {
            At(static_cast<int>(r), 0) = {C4, 1, 0, 0, 0};
            At(static_cast<int>(r), 1) = rows[r];
            At(static_cast<int>(r), 2) = {C4, 1, 0, 0, 0};
        }
        Play();
        for (int t = 0; t < static_cast<int>(rows.size()) * spec.speed; ++t) {
            Tick();
            EXPECT_EQ(channels[0].voice->volume, channels[2].voice->volume)
                << "effect " << int(rows[0].effect) << " " << int(rows[0].param) << " tick " << t;
        }
        EXPECT_EQ(channels[0].voice->volume == 0, module->globalVolume == 0);
    }
}

TEST_F(FullEffectsTest, ANoteWithoutASampleKeepsWhatAnInstrumentNumberRestores) {
    // Channel 0 plays a note of an instrument that has no sample for it between the note and the lone
    // instrument number; channel 1 leaves that row out. Both restore the first sample's volume and pan.
    spec.instruments[0] = ToneInstrument(DEFAULT_VOLUME, 40);
    spec.instruments.push_back(xmw::InstrumentSpec{});  // instrument 2: no samples
    struct Case {
        const char* name;
        uint8_t instrument;
    };
    const Case cases[] = {{"an instrument without samples", 2}, {"a number past the song's instruments", 9}};
    for (const Case& c : cases) {
        Clear();
        At(0, 0) = {C4, 1, VOL + 10, 0x08, 200};
        At(1, 0) = {C4, c.instrument, 0, 0, 0};
        At(2, 0) = {0, 1, 0, 0, 0};
        At(0, 1) = {C4, 1, VOL + 10, 0x08, 200};
        At(2, 1) = {0, 1, 0, 0, 0};
        Play();
        Rows(3);
        EXPECT_EQ(channels[0].volume, DEFAULT_VOLUME) << c.name;
        EXPECT_EQ(channels[0].pan, 40) << c.name;
        EXPECT_EQ(channels[0].volume, channels[1].volume) << c.name;
        EXPECT_EQ(channels[0].pan, channels[1].pan) << c.name;
    }
}

TEST_F(FullEffectsTest, ArpeggioCountsItsStepsFromTheRowsEnd) {
    spec.speed = 6;
    At(0, 0) = {C4, 1, 0, 0x00, 0x37};
    Play();
    const int32_t base = FullNotePeriod(C4 - 1, 0, true);
    // Speed 6: ticks 1..5 have 5..1 ticks left; left % 3 = 1 takes the high nibble, 2 the low one.
    const int32_t semitones[] = {0, 7, 3, 0, 7, 3};
    for (int t = 0; t < 6; ++t) {
        Tick();
        EXPECT_EQ(channels[0].fx.outPeriod, base - 64 * semitones[t]) << "tick " << t;
    }
}

TEST_F(FullEffectsTest, SampleOffsetStartsInsideTheSampleOrNotAtAll) {
    spec.instruments[0] = LongInstrument();
    struct Case {
        const char* name;
        std::vector<xmw::Cell> rows;
        int32_t position;  // -1: nothing sounds
    };
    const Case cases[] = {
        {"902", {{C4, 1, 0, 0x09, 0x02}}, 0x200},
        {"910", {{C4, 1, 0, 0x09, 0x10}}, 0x1000},
        {"900 repeats 904", {{C4, 1, 0, 0x09, 0x04}, {C4, 0, 0, 0x09, 0x00}}, 0x400},
        {"a note without 9xx starts at 0", {{C4, 1, 0, 0x09, 0x04}, {C4, 0, 0, 0, 0}}, 0},
        {"920 lies past the end", {{C4, 1, 0, 0x09, 0x20}}, -1},
    };
    for (const Case& c : cases) {
        Clear();
        for (size_t r = 0; r < c.rows.size(); ++r) At(static_cast<int>(r), 0) = c.rows[r];
        Play();
        Rows(static_cast<int>(c.rows.size()) - 1);
        Tick();  // the last row's first tick: no frame mixed yet
        if (c.position < 0) {
            EXPECT_EQ(channels[0].voice->sample, nullptr) << c.name;
        } else {
            ASSERT_NE(channels[0].voice->sample, nullptr) << c.name;
            EXPECT_EQ(channels[0].voice->position, c.position) << c.name;
        }
    }
}

// Ticks on which a new note started: the channel moves to the twin voice on each start after the first.
std::vector<int> StartTicks(FullEffectsTest& t, int ticks) {
    std::vector<int> starts;
    const Voice* last = nullptr;
    const Sample* lastSample = nullptr;
    for (int i = 0; i < ticks; ++i) {
        t.Tick();
        const Voice* now = t.channels[0].voice;
        if (now->sample != nullptr && (now != last || lastSample == nullptr)) starts.push_back(i);
        last = now;
        lastSample = now->sample;
    }
    return starts;
}

TEST_F(FullEffectsTest, NoteEventsHappenOnTheirTicks) {
    struct Case {
        const char* name;
        xmw::Cell cell;
        std::vector<int> starts;
    };
    const Case cases[] = {
        {"no effect: tick 0", {C4, 1, 0, 0, 0}, {0}},
        {"ED2: tick 2", {C4, 1, 0, 0x0E, 0xD2}, {2}},
        {"ED9 beyond the row: never", {C4, 1, 0, 0x0E, 0xD9}, {}},
        {"E92: ticks 0 and 2", {C4, 1, 0, 0x0E, 0x92}, {0, 2}},
        {"E91: every tick", {C4, 1, 0, 0x0E, 0x91}, {0, 1, 2, 3}},
        {"R02: the count runs from the first tick, so ticks 1 and 3", {C4, 1, 0, 0x1B, 0x02}, {0, 1, 3}},
        {"R03 with a volume-column volume: counted from tick 1", {C4, 1, VOL + 20, 0x1B, 0x03}, {0, 3}},
    };
    for (const Case& c : cases) {
        Clear();
        At(0, 0) = c.cell;
        Play();
        EXPECT_EQ(StartTicks(*this, spec.speed), c.starts) << c.name;
    }
}

TEST_F(FullEffectsTest, NoteDelayAppliesTheVolumeColumnWhenTheNoteStarts) {
    At(0, 0) = {C4, 1, VOL + 20, 0x0E, 0xD2};
    Play();
    Tick(2);
    EXPECT_EQ(channels[0].voice->sample, nullptr);
    Tick();
    EXPECT_NE(channels[0].voice->sample, nullptr);
    EXPECT_EQ(channels[0].volume, 20);
}

TEST_F(FullEffectsTest, KeyOffAtATickReleasesTheNoteThere) {
    At(0, 0) = {C4, 1, 0, 0x14, 0x02};
    Play();
    Tick(2);
    EXPECT_EQ(channels[0].keyOff, 0);
    EXPECT_GT(channels[0].volume, 0);
    Tick();
    EXPECT_EQ(channels[0].keyOff, 1);
    // Without a volume envelope the release is silence at once.
    EXPECT_EQ(channels[0].volume, 0);
}

TEST_F(FullEffectsTest, GlobalVolumeSlideMatchesTheGlobalVolumeItSpellsOut) {
    struct Case {
        const char* name;
        std::vector<xmw::Cell> rows;
        int32_t global;
    };
    const Case cases[] = {
        {"H02 from 64", {{0, 0, 0, 0x11, 0x02}}, 58},
        {"H20 stays at 64", {{0, 0, 0, 0x11, 0x20}}, 64},
        {"G20 then H20", {{0, 0, 0, 0x10, 0x20}, {0, 0, 0, 0x11, 0x20}}, 38},
        {"H00 repeats H04", {{0, 0, 0, 0x11, 0x04}, {0, 0, 0, 0x11, 0x00}}, 40},
    };
    for (const Case& c : cases) {
        Clear();
        for (size_t r = 0; r < c.rows.size(); ++r) At(static_cast<int>(r), 0) = c.rows[r];
        At(static_cast<int>(c.rows.size()), 1) = {0, 0, 0, 0x10, static_cast<uint8_t>(c.global)};
        Play();
        Rows(static_cast<int>(c.rows.size()));
        const int32_t slid = module->globalVolume;
        Tick();  // the spelled-out value on the next row's first tick
        EXPECT_EQ(slid, c.global) << c.name;
        EXPECT_EQ(module->globalVolume, c.global) << c.name;
    }
}

TEST_F(FullEffectsTest, PanningSlideMatchesThePanItSpellsOut) {
    const SpelledCase cases[] = {
        {"P20 from 128", {{C4, 1, 0, 0x19, 0x20}}, {{C4, 1, 0, 0x08, 134}}},
        {"P02 from 128", {{C4, 1, 0, 0x19, 0x02}}, {{C4, 1, 0, 0x08, 122}}},
        {"PF0 stops at 255", {{C4, 1, 0, 0x08, 250}, {0, 0, 0, 0x19, 0xF0}}, {{C4, 1, 0, 0, 0}, {0, 0, 0, 0x08, 255}}},
        {"volume column 0xD3 from 0x80", {{C4, 1, 0, 0x08, 0x80}, {0, 0, 0xD3, 0, 0}}, {{C4, 1, 0, 0, 0}, {0, 0, 0, 0x08, 0x80 - 9}}},
        {"volume column 0xD0 lands on 0", {{C4, 1, 0, 0x08, 0x80}, {0, 0, 0xD0, 0, 0}}, {{C4, 1, 0, 0, 0}, {0, 0, 0, 0x08, 0}}},
    };
    for (const SpelledCase& c : cases) {
        Clear();
        for (size_t r = 0; r < c.effect.size(); ++r) At(static_cast<int>(r), 0) = c.effect[r];
        for (size_t r = 0; r < c.spelled.size(); ++r) At(static_cast<int>(r), 1) = c.spelled[r];
        Play();
        Rows(static_cast<int>(c.effect.size()));
        EXPECT_EQ(channels[0].pan, channels[1].pan) << c.name;
        EXPECT_EQ(channels[0].voice->pan, channels[1].voice->pan) << c.name;
    }
}

TEST_F(FullEffectsTest, EnvelopePositionMatchesANoteStartedThatManyTicksEarlier) {
    spec.speed = 6;
    spec.instruments[0].volumeEnvelope.points = {{0, 64}, {10, 0}, {20, 48}};
    spec.instruments[0].volumeEnvelope.flags = 1;
    for (uint8_t position : {uint8_t{6}, uint8_t{10}, uint8_t{12}}) {
        Clear();
        // One row is exactly `position` ticks: channel 1 starts its note one row before channel 0 starts
        // the same note and moves its envelope to that tick.
        spec.speed = position;
        At(1, 1) = {C4, 1, 0, 0, 0};
        At(2, 0) = {C4, 1, 0, 0x15, position};
        Play();
        Rows(2);
        for (int t = 0; t < 8; ++t) {
            Tick();
            EXPECT_EQ(channels[0].volEnvValue, channels[1].volEnvValue) << "L" << int(position) << " tick " << t;
        }
    }
}

TEST_F(FullEffectsTest, PositionEffectsTakeTheSongAlongTheirPath) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, xmw::Cell>> cells;  // (row in pattern 0, cell of channel 0)
        std::vector<std::pair<int, int>> path;         // (order, row) of the first row ticks
    };
    const Case cases[] = {
        {"B02 on row 1", {{1, {0, 0, 0, 0x0B, 0x02}}}, {{0, 0}, {0, 1}, {2, 0}, {2, 1}}},
        {"B02 with D03 in the same row", {{1, {0, 0, 0, 0x0B, 0x02}}, {1, {0, 0, 0, 0x0D, 0x03}}}, {{0, 0}, {0, 1}, {2, 3}}},
        {"D05", {{0, {0, 0, 0, 0x0D, 0x05}}}, {{0, 0}, {1, 5}, {1, 6}}},
        {"E60 then E62: the rows between play three times",
         {{1, {0, 0, 0, 0x0E, 0x60}}, {2, {0, 0, 0, 0x0E, 0x62}}},
         {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}}},
        {"B00 back to the start", {{1, {0, 0, 0, 0x0B, 0x00}}}, {{0, 0}, {0, 1}, {0, 0}}},
    };
    for (const Case& c : cases) {
        Clear();
        spec.orders = {0, 1, 2};
        for (const auto& [row, cell] : c.cells) {
            // A second command of the same row goes to channel 1.
            xmw::Cell& first = At(row, 0);
            if (first.effect != 0) {
                At(row, 1) = cell;
            } else {
                first = cell;
            }
        }
        Play();
        const std::vector<TickPosition> trace = Trace(player.get(), static_cast<int>(c.path.size()) * spec.speed);
        std::vector<std::pair<int, int>> rows;
        for (const TickPosition& p : trace)
            if (p.rowTick) rows.emplace_back(p.order, p.row);
        EXPECT_EQ(rows, c.path) << c.name;
    }
}

TEST_F(FullEffectsTest, PatternDelayRepeatsTheRowWithoutItsNotes) {
    spec.speed = 2;
    At(0, 0) = {C4, 1, 0, 0x0E, 0xE2};
    At(0, 1) = {C4, 1, 0, 0x0E, 0x91};  // retriggers on every tick, also on the repeats' first ticks
    Play();
    const std::vector<TickPosition> trace = Trace(player.get(), 8);
    // Row 0 lasts three times two ticks, then row 1 starts.
    for (int t = 0; t < 6; ++t) EXPECT_EQ(trace[t].row, 0) << "tick " << t;
    EXPECT_EQ(trace[6].row, 1);
    EXPECT_EQ(channels[0].fx.note, C4) << "the delayed repeats start no note of their own";
}

TEST_F(FullEffectsTest, TickLastsTwoAndAHalfSecondsOverTheTempoInWholeFrames) {
    // The tempos that divide 2.5 s * 44100 evenly are where a rounding error would lose a frame.
    struct Case {
        uint8_t effect;  // 0: the header's tempo only
        uint16_t bpm;
        int32_t frames;
    };
    const Case cases[] = {
        {0, 125, 882}, {0, 126, 875}, {0, 147, 750}, {0, 150, 735}, {0, 127, 868},
        {0x0F, 126, 875}, {0x0F, 245, 450}, {0x0F, 255, 432}, {0x0F, 32, 3445},
    };
    for (const Case& c : cases) {
        Clear();
        spec.bpm = c.effect == 0 ? c.bpm : 125;
        if (c.effect != 0) At(0, 0) = {0, 0, 0, c.effect, static_cast<uint8_t>(c.bpm)};
        Play();
        Tick();
        EXPECT_EQ(module->samplesPerTick, c.frames) << "tempo " << c.bpm;
        EXPECT_EQ(module->samplesPerTick, DEFAULT_MIX_RATE * 5 / 2 / c.bpm) << "tempo " << c.bpm;
    }
}

TEST_F(FullEffectsTest, ClassicPlayerIgnoresTheFullEffects) {
    // The same cells under the classic set: sample offset, set volume and fine slides down do nothing.
    At(0, 0) = {C4, 1, 0, 0x0C, 0x20};
    At(0, 1) = {C4, 1, 0, 0x0E, 0xB5};
    Play();
    player->effects = EFFECTS_CLASSIC;
    Start(player.get());
    Rows(1);
    EXPECT_EQ(channels[0].volume, DEFAULT_VOLUME);
    EXPECT_EQ(channels[1].volume, DEFAULT_VOLUME);
    player->effects = EFFECTS_FULL;
    Start(player.get());
    Rows(1);
    EXPECT_EQ(channels[0].volume, 32);
    EXPECT_EQ(channels[1].volume, DEFAULT_VOLUME - 5);
}

}  // namespace
