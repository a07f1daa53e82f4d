// Two rules of the original tracker that the full effect set keeps: what a delayed row (EDx) restores
// when its tick comes, and when a sample offset (9xx) applies and keeps its parameter. Channel 0 plays
// the rule; channel 1 spells the same state out with commands whose meaning is not in doubt. The corpus
// songs written to check these rules play one channel against a mirrored one, so left and right must
// come out the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/render.h"
#include "replay/full_internal.h"
#include "replay/replay.h"
#include "tests/support/corpus.h"
#include "tests/support/replay_fixture.h"
#include "tools/support/byte_stream.h"

namespace {

using namespace replaytest;

constexpr uint8_t C4 = NOTE_C4;
constexpr uint8_t C0 = 1;
constexpr uint8_t C7 = NOTE_C4 + 36;
constexpr uint8_t KEY_OFF = NOTE_KEY_OFF_IN_FILE;
constexpr uint8_t VOL = 0x10;      // volume column: set volume 0
constexpr uint8_t PAN = 0xC0;      // volume column: set pan 0 (x sets x * 16)
constexpr uint8_t PORTA = 0xF1;    // volume column: tone portamento
constexpr uint8_t EXTENDED = 0x0E;
constexpr uint8_t DELAY_1 = 0xD1;  // note delay to tick 1
constexpr uint8_t SET_PAN = 0x08;
constexpr uint8_t OFFSET = 0x09;
constexpr uint8_t SAMPLE_VOLUME = 40;
constexpr uint8_t SAMPLE_PAN = 40;
constexpr uint8_t ROW_VOLUME = 16;  // what the row before the delayed one sets
constexpr uint8_t ROW_PAN = 200;
constexpr uint8_t COLUMN_PAN_NIBBLE = 0x8;  // PAN + 8: pan 0x80
constexpr int32_t COLUMN_PAN = COLUMN_PAN_NIBBLE << 4;
constexpr int LONG_SAMPLE_FRAMES = 8192;  // offsets up to 0x1F land inside, 0x20 on the end
constexpr uint8_t NO_INSTRUMENT_HERE = 9;  // a number past the song's instruments

// A volume envelope that holds 64 at its sustain point.
xmw::EnvelopeSpec HoldingEnvelope() {
    xmw::EnvelopeSpec envelope;
    envelope.points = {{0, 64}, {1, 64}};
    envelope.sustain = 1;
    envelope.flags = 1 | 2;
    return envelope;
}

// A pan envelope that stays in the middle: it changes no pan, only sends it on every tick.
xmw::EnvelopeSpec MiddlePanEnvelope() {
    xmw::EnvelopeSpec envelope;
    envelope.points = {{0, 32}, {1, 32}};
    envelope.flags = 1;
    return envelope;
}

// One sample of many frames, no loop, so that sample offsets land inside it.
xmw::InstrumentSpec LongInstrument(int8_t relativeNote = 0) {
    xmw::InstrumentSpec instrument = ToneInstrument(SAMPLE_VOLUME, SAMPLE_PAN, relativeNote);
    instrument.samples[0].frames.assign(LONG_SAMPLE_FRAMES, 1);
    instrument.samples[0].loop = xmw::NO_LOOP;
    instrument.samples[0].loopLength = 0;
    return instrument;
}

struct DelayOffsetTest : ::testing::Test {
    xmw::ModuleSpec spec = Song(2, {8}, {0});
    ModulePtr module;
    PlayerPtr player;
    Channel* channels = nullptr;
    void SetUp() override { spec.speed = 4; }
    xmw::Cell& At(int row, int channel) { return CellAt(spec, 0, row, channel); }
    void Play() {
        player.reset();
        module = Load(spec);
        ASSERT_NE(module, nullptr);
        player = MakePlayer(module.get());
        player->effects = EFFECTS_FULL;
        Start(player.get());
        channels = player->channels;
    }
    void Rows(int rows) { RunTicks(player.get(), rows * spec.speed); }
    void Clear() { spec.patterns[0].cells.clear(); }
};

// What a delayed row leaves the channel with, against the same row spelled out on its first tick.
// The row before sets a volume and a pan of its own, so that restored defaults show.
TEST_F(DelayOffsetTest, DelayedRowRestoresDefaultsOnlyWithAnInstrumentNumber) {
    struct Case {
        const char* name;
        xmw::Cell delayed;
        xmw::Cell spelledPlain;     // for an instrument without a volume envelope
        xmw::Cell spelledEnvelope;  // for one with a holding volume envelope
    };
    const Case cases[] = {
        {"no note: the last note again, nothing restored", {0, 0, 0, EXTENDED, DELAY_1}, {C4, 0, 0, 0, 0},
         {C4, 0, 0, 0, 0}},
        {"a note alone: nothing restored", {C4, 0, 0, EXTENDED, DELAY_1}, {C4, 0, 0, 0, 0}, {C4, 0, 0, 0, 0}},
        // The release silences a note without an envelope; the delayed start then restarts the
        // envelope, which takes the release back.
        {"a key-off alone: released and restarted, nothing restored", {KEY_OFF, 0, 0, EXTENDED, DELAY_1},
         {C4, 0, VOL, 0, 0}, {C4, 0, 0, 0, 0}},
        {"an instrument alone: the last note again with its defaults", {0, 1, 0, EXTENDED, DELAY_1},
         {C4, 1, 0, 0, 0}, {C4, 1, 0, 0, 0}},
        {"a key-off with an instrument: defaults, the release taken back", {KEY_OFF, 1, 0, EXTENDED, DELAY_1},
         {0, 1, 0, 0, 0}, {0, 1, 0, 0, 0}},
        {"a column volume after the defaults", {KEY_OFF, 1, VOL + 20, EXTENDED, DELAY_1}, {0, 1, VOL + 20, 0, 0},
         {0, 1, VOL + 20, 0, 0}},
        {"a column pan with a note", {C4, 0, PAN + COLUMN_PAN_NIBBLE, EXTENDED, DELAY_1},
         {C4, 0, PAN + COLUMN_PAN_NIBBLE, 0, 0}, {C4, 0, PAN + COLUMN_PAN_NIBBLE, 0, 0}},
        {"a column pan with a key-off and an instrument", {KEY_OFF, 1, PAN + COLUMN_PAN_NIBBLE, EXTENDED, DELAY_1},
         {0, 1, PAN + COLUMN_PAN_NIBBLE, 0, 0}, {0, 1, PAN + COLUMN_PAN_NIBBLE, 0, 0}},
        // The key-off alone sends the voice no pan: it keeps the one it had.
        {"a column pan with a key-off alone", {KEY_OFF, 0, PAN + COLUMN_PAN_NIBBLE, EXTENDED, DELAY_1},
         {C4, 0, VOL, 0, 0}, {C4, 0, 0, 0, 0}},
    };
    for (const bool envelope : {false, true}) {
        spec.instruments = {ToneInstrument(SAMPLE_VOLUME, SAMPLE_PAN)};
        if (envelope) spec.instruments[0].volumeEnvelope = HoldingEnvelope();
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (envelope ? " (volume envelope)" : " (no envelope)");
            Clear();
            for (int ch = 0; ch < 2; ++ch) {
                At(0, ch) = {C4, 1, 0, 0, 0};
                At(1, ch) = {0, 0, VOL + ROW_VOLUME, SET_PAN, ROW_PAN};
            }
            At(2, 0) = c.delayed;
            At(2, 1) = envelope ? c.spelledEnvelope : c.spelledPlain;
            Play();
            // The delayed row, then an empty one: nothing that follows puts a difference right.
            for (int row = 2; row <= 3; ++row) {
                Rows(row == 2 ? 3 : 1);
                const std::string where = name + ", row " + std::to_string(row);
                EXPECT_EQ(channels[0].volume, channels[1].volume) << where;
                EXPECT_EQ(channels[0].keyOff, channels[1].keyOff) << where;
                EXPECT_EQ(channels[0].fadeoutVolume, channels[1].fadeoutVolume) << where;
                EXPECT_EQ(channels[0].voice->volume, channels[1].voice->volume) << where;
                EXPECT_EQ(channels[0].voice->pan, channels[1].voice->pan) << where;
                EXPECT_EQ(channels[0].voice->sample != nullptr, channels[1].voice->sample != nullptr) << where;
            }
        }
    }
}

// A delayed key-off's column pan is the channel's pan at once (later slides start from it), but the
// voice hears it only with the next thing that sends a pan: a pan command, a note, an instrument
// number, or a pan envelope on every tick.
TEST_F(DelayOffsetTest, DelayedKeyOffPanReachesTheVoiceWithTheNextPanSent) {
    struct Case {
        const char* name;
        bool panEnvelope;
        xmw::Cell next;     // the row after the delayed one
        int32_t heardPan;   // the voice's pan after it
    };
    const Case cases[] = {
        {"an empty row", false, {0, 0, 0, 0, 0}, ROW_PAN},
        {"a column volume", false, {0, 0, VOL + 30, 0, 0}, ROW_PAN},
        {"a pan command", false, {0, 0, 0, SET_PAN, 0x30}, 0x30},
        {"a column pan slide right by 1", false, {0, 0, 0xE1, 0, 0}, COLUMN_PAN + 1 * 3},
        {"a note", false, {C4, 0, 0, 0, 0}, COLUMN_PAN},
        {"an instrument number", false, {0, 1, 0, 0, 0}, SAMPLE_PAN},
        {"a pan envelope, from the delayed tick on", true, {0, 0, 0, 0, 0}, COLUMN_PAN},
    };
    for (const Case& c : cases) {
        spec.instruments = {ToneInstrument(SAMPLE_VOLUME, SAMPLE_PAN)};
        spec.instruments[0].volumeEnvelope = HoldingEnvelope();
        if (c.panEnvelope) spec.instruments[0].panEnvelope = MiddlePanEnvelope();
        Clear();
        At(0, 0) = {C4, 1, 0, 0, 0};
        At(1, 0) = {0, 0, VOL + ROW_VOLUME, SET_PAN, ROW_PAN};
        At(2, 0) = {KEY_OFF, 0, PAN + COLUMN_PAN_NIBBLE, EXTENDED, DELAY_1};
        At(3, 0) = c.next;
        Play();
        Rows(3);
        EXPECT_EQ(channels[0].pan, COLUMN_PAN) << c.name;
        EXPECT_EQ(channels[0].voice->pan, c.panEnvelope ? COLUMN_PAN : ROW_PAN) << c.name << ": the delayed row";
        Rows(1);
        EXPECT_EQ(channels[0].voice->pan, c.heardPan) << c.name;
    }
}

// The offset applies only where a note starts without tone portamento, and only there does 9xx set
// its memory (900 takes the memory); an offset on or past the sample's end silences the note but is
// remembered all the same.
TEST_F(DelayOffsetTest, SampleOffsetMemoryChangesOnlyWhereANoteStarts) {
    struct Case {
        const char* name;
        std::vector<xmw::Cell> rows;
        int32_t position;  // of the last row's note; -1: nothing sounds
    };
    const Case cases[] = {
        {"900 takes the last offset", {{C4, 1, 0, OFFSET, 0x04}, {C4, 1, 0, OFFSET, 0x00}}, 0x400},
        {"9xx without a note", {{C4, 1, 0, OFFSET, 0x04}, {0, 0, 0, OFFSET, 0x08}, {C4, 1, 0, OFFSET, 0x00}}, 0x400},
        {"9xx with an instrument but no note",
         {{C4, 1, 0, OFFSET, 0x04}, {0, 1, 0, OFFSET, 0x08}, {C4, 1, 0, OFFSET, 0x00}}, 0x400},
        {"9xx with a column tone portamento",
         {{C4, 1, 0, OFFSET, 0x04}, {C4, 1, PORTA, OFFSET, 0x08}, {C4, 1, 0, OFFSET, 0x00}}, 0x400},
        {"9xx on a note too high to start",
         {{C4, 1, 0, OFFSET, 0x04}, {C7, 2, 0, OFFSET, 0x08}, {C4, 1, 0, OFFSET, 0x00}}, 0x400},
        {"9xx on a note past the song's instruments",
         {{C4, 1, 0, OFFSET, 0x04}, {C4, NO_INSTRUMENT_HERE, 0, OFFSET, 0x08}, {C4, 1, 0, OFFSET, 0x00}}, 0x800},
        {"9xx on a note one below the lowest starts", {{C4, 1, 0, OFFSET, 0x04}, {C0, 3, 0, OFFSET, 0x08}}, 0x800},
        {"... and is remembered",
         {{C4, 1, 0, OFFSET, 0x04}, {C0, 3, 0, OFFSET, 0x08}, {C4, 1, 0, OFFSET, 0x00}}, 0x800},
        {"an offset on the end silences", {{C4, 1, 0, OFFSET, 0x20}}, -1},
        {"... and is remembered", {{C4, 1, 0, OFFSET, 0x20}, {C4, 1, 0, OFFSET, 0x00}}, -1},
        {"a new offset inside after one past the end", {{C4, 1, 0, OFFSET, 0xFF}, {C4, 1, 0, OFFSET, 0x01}}, 0x100},
    };
    spec.instruments = {LongInstrument(), LongInstrument(36), LongInstrument(-1)};
    for (const Case& c : cases) {
        Clear();
        for (size_t r = 0; r < c.rows.size(); ++r) At(static_cast<int>(r), 0) = c.rows[r];
        Play();
        Rows(static_cast<int>(c.rows.size()) - 1);
        RunTicks(player.get(), 1);  // the last row's first tick: no frame of it mixed yet
        if (c.position < 0) {
            EXPECT_EQ(channels[0].voice->sample, nullptr) << c.name;
        } else {
            ASSERT_NE(channels[0].voice->sample, nullptr) << c.name;
            EXPECT_EQ(channels[0].voice->position, c.position) << c.name;
        }
    }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The full set's square-root pan law mirrors pan p with 256 - p, so the hard pans 0 and 255 that the
// mirrored songs use are not mirror images (255 still leaves 1/16 on the left). Before they play, their
// pans move to the mirrored pair 16 and 240: in the samples' defaults, 8xx and the volume column's Cx.
void MovePansToMirroredPair(Module* module) {
    constexpr int32_t LEFT = 16;
    constexpr int32_t RIGHT = 240;
    auto moved = [](int32_t pan) { return pan == 0 ? LEFT : (pan == 255 ? RIGHT : pan); };
    for (int32_t i = 0; i < module->instrumentCount; ++i) {
        Instrument& instrument = module->instruments[i];
        for (Sample* sample : instrument.samples) {
            if (sample != nullptr && sample != &emptySample) sample->defaultPan = moved(sample->defaultPan);
        }
    }
    for (int32_t p = 0; p < module->patternCount; ++p) {
        const Pattern& pattern = module->patterns[p];
        if (pattern.cells == nullptr) continue;
        for (int32_t c = 0; c < pattern.rows * module->channelCount; ++c) {
            NoteCell& cell = pattern.cells[c];
            if (cell.effect == SET_PAN) cell.param = static_cast<uint8_t>(moved(cell.param));
            if (cell.volume == PAN) cell.volume = PAN + LEFT / 16;  // C0 (pan 0) becomes C1; CF is 240
        }
    }
}

// Songs that play a rule in one channel and spell its result out in another, panned to the other
// side: every frame has the same left and right value.
TEST(DelayOffsetCorpus, MirroredTestSongsSoundTheSameLeftAndRight) {
    XMT_SKIP_WITHOUT_CORPUS();
    constexpr int32_t BLOCK_FRAMES = 4096;
    constexpr int32_t MAX_BLOCKS = 1000;  // about 90 s: far past these songs' ends
    constexpr int64_t ROUNDING_RARITY = 10000;  // at most one frame in this many rounds apart
    const char* songs[] = {
        "libxmp-tests/ft2_delay_defaults.xm",       "libxmp-tests/ft2_delay_envelope_off.xm",
        "libxmp-tests/ft2_delay_envelope_on.xm",    "libxmp-tests/ft2_delay_envelope_sustain.xm",
        "libxmp-tests/ft2_delay_note_memory.xm",    "libxmp-tests/ft2_delay_volume_column.xm",
        "libxmp-tests/ft2_offset_memory.xm",        "libxmp-tests/ft2_tremor_delay.xm",
    };
    for (const char* song : songs) {
        ModulePtr module(LoadModuleFromBytes(ReadFile(xmt::CorpusPath(song))));
        ASSERT_NE(module, nullptr) << song;
        MovePansToMirroredPair(module.get());
        PlayerPtr player = MakePlayer(module.get());
        player->effects = EFFECTS_FULL;
        player->stopAtSongEnd = true;
        Start(player.get());
        std::vector<float> block(static_cast<size_t>(BLOCK_FRAMES) * FRAME_FLOATS);
        std::vector<int16_t> pcm(block.size());
        int64_t frames = 0;
        int64_t differing = 0;
        int32_t largest = 0;
        int32_t loudest = 0;
        for (int b = 0; b < MAX_BLOCKS; ++b) {
            const int32_t got = RenderFrames(player.get(), block.data(), BLOCK_FRAMES);
            // As the output has it. Each side sums a loud and a faint voice, in the other order on the other
            // side, so the float sums may round apart by a step of the output now and then.
            ConvertToInt16(pcm.data(), block.data(), got);
            for (int32_t f = 0; f < got; ++f) {
                const int32_t left = pcm[static_cast<size_t>(f) * FRAME_FLOATS];
                const int32_t right = pcm[static_cast<size_t>(f) * FRAME_FLOATS + 1];
                differing += left != right;
                largest = std::max(largest, std::abs(left - right));
                loudest = std::max(loudest, std::abs(left));
            }
            frames += got;
            if (got < BLOCK_FRAMES) break;
        }
        EXPECT_GT(frames, 0) << song;
        EXPECT_GT(loudest, 0) << song << ": silent";
        const std::string differ = std::to_string(differing) + " of " + std::to_string(frames) + " frames differ";
        EXPECT_LE(largest, 1) << song << ": " << differ << ", by up to " << largest;
        EXPECT_LE(differing * ROUNDING_RARITY, frames) << song << ": " << differ;
    }
}

}  // namespace
