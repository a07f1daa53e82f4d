// The song read back: the shape the player expects of its embedded image, only the effects and
// volume-column commands the engine implements, each of them used, and clean loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "loader/loader.h"
#include "loader/module.h"
#include "tests/support/xm_reader.h"
#include "tools/support/byte_stream.h"

namespace {

const char* const SONG_PATH = XMSOLO_SOURCE_DIR "/assets/song.xm";

struct Loaded {
    std::vector<uint8_t> bytes;
    xmt::RawXm raw;
    std::string reason;
    bool rawOk = false;
    Module* module = nullptr;
};

const Loaded& Song() {
    static const Loaded song = [] {
        Loaded s;
        s.bytes = xmt::ReadFileBytes(SONG_PATH);
        s.rawOk = xmt::ReadXm(s.bytes, &s.raw, &s.reason);
        s.module = LoadModuleFromBytes(s.bytes);
        return s;
    }();
    return song;
}

// Every cell of every pattern, with the pattern number.
template <typename F>
void ForEachCell(const Module* m, F f) {
    for (int p = 0; p < m->patternCount; ++p)
        for (int i = 0; i < m->patterns[p].rows * m->channelCount; ++i) f(p, i / m->channelCount, i % m->channelCount, m->patterns[p].cells[i]);
}

TEST(SongShape, HeaderAndSizes) {
    const Loaded& s = Song();
    ASSERT_TRUE(s.rawOk) << s.reason;
    ASSERT_NE(s.module, nullptr);
    EXPECT_LE(s.bytes.size(), 256u * 1024u);
    EXPECT_EQ(std::string(s.bytes.begin(), s.bytes.begin() + 17), "Extended Module: ");
    EXPECT_EQ(s.raw.version, 0x0104);
    EXPECT_EQ(s.raw.headerSize, 276u);
    EXPECT_EQ(s.raw.songLength, 40);
    EXPECT_EQ(s.raw.restartPosition, 0);
    EXPECT_EQ(s.raw.flags & 1, 1) << "linear frequency table";
    EXPECT_GE(s.raw.channels, 20);
    EXPECT_LE(s.raw.channels, 26);
    EXPECT_GE(s.raw.patternCount, 25);
    EXPECT_LE(s.raw.patternCount, 35);
    EXPECT_GE(s.raw.instrumentCount, 16);
    EXPECT_LE(s.raw.instrumentCount, 26);
    for (const xmt::RawPattern& p : s.raw.patterns) {
        EXPECT_EQ(p.headerLength, 9u);
        EXPECT_GE(p.rows, 6);
        EXPECT_LE(p.rows, 128);
    }
    int withSamples = 0;
    for (const xmt::RawInstrument& ins : s.raw.instruments) {
        EXPECT_EQ(ins.headerSize, 263u);
        EXPECT_LE(ins.sampleCount, 1);
        if (ins.sampleCount == 0) continue;
        ++withSamples;
        EXPECT_EQ(ins.sampleHeaderSize, 40u);
        for (const xmt::RawSample& smp : ins.samples) EXPECT_EQ(smp.type & 0x10, 0) << "8-bit samples only";
    }
    EXPECT_GE(withSamples, 12);
    EXPECT_EQ(s.raw.end, s.bytes.size()) << "the last sample ends the file";
}

TEST(SongShape, EveryPatternIsPlayedAndEveryOrderExists) {
    const Module* m = Song().module;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->songLength, 40);
    EXPECT_EQ(m->restartPosition, 0);
    EXPECT_EQ(m->usedPatternCount, m->patternCount) << "an order names a pattern the file lacks";
    std::set<int> used(m->orderTable, m->orderTable + m->songLength);
    for (int p = 0; p < m->patternCount; ++p) EXPECT_TRUE(used.count(p)) << "pattern " << p << " is never played";
}

// Effects of the engine's subset, and for effect 14 the two sub-commands it implements.
bool InSubset(const NoteCell& c) {
    switch (c.effect) {
        case 0: case 1: case 2: case 3: case 4: case 6: case 8: case 10: case 13: case 15: case 16: case 20: return true;
        case 14: return (c.param >> 4) == 0xA || (c.param >> 4) == 0xE;
        default: return false;
    }
}

TEST(SongShape, OnlyTheEnginesEffectsAndVolumeCommands) {
    const Module* m = Song().module;
    ASSERT_NE(m, nullptr);
    ForEachCell(m, [&](int p, int row, int ch, const NoteCell& c) {
        EXPECT_TRUE(InSubset(c)) << "pattern " << p << " row " << row << " channel " << ch << " effect " << int{c.effect};
        EXPECT_FALSE((c.volume >= 0x01 && c.volume <= 0x0F) || (c.volume >= 0x51 && c.volume <= 0x5F))
            << "pattern " << p << " row " << row << " channel " << ch << " volume column " << int{c.volume};
        EXPECT_TRUE(c.note <= 96 || c.note == 255) << "pattern " << p << " row " << row;
        if (c.instrument != 0) {
            ASSERT_LE(c.instrument, m->instrumentCount);
            EXPECT_GT(m->instruments[c.instrument - 1].sampleCount, 0)
                << "pattern " << p << " row " << row << " plays instrument " << int{c.instrument} << ", which has no sample";
        }
    });
}

TEST(SongShape, EverySubsetCommandIsUsed) {
    const Module* m = Song().module;
    ASSERT_NE(m, nullptr);
    std::set<std::string> seen;
    ForEachCell(m, [&](int, int, int, const NoteCell& c) {
        if (c.note == 255) seen.insert("key-off note");
        if (c.effect == 0 && c.param != 0) seen.insert("0 arpeggio");
        if (c.effect == 1) seen.insert("1 portamento up");
        if (c.effect == 2) seen.insert("2 portamento down");
        if (c.effect == 3) seen.insert("3 tone portamento");
        if (c.effect == 4) seen.insert("4 vibrato");
        if (c.effect == 6) seen.insert("6 vibrato and volume slide");
        if (c.effect == 8) seen.insert("8 set panning");
        if (c.effect == 10) seen.insert("A volume slide");
        if (c.effect == 13) seen.insert("D pattern break");
        if (c.effect == 14 && (c.param >> 4) == 0xA) seen.insert("EA fine volume slide up");
        if (c.effect == 14 && (c.param >> 4) == 0xE) seen.insert("EE pattern delay");
        if (c.effect == 15 && c.param < 32) seen.insert("F speed");
        if (c.effect == 15 && c.param >= 32) seen.insert("F tempo");
        if (c.effect == 16) seen.insert("G global volume");
        if (c.effect == 20) seen.insert("K key-off");
        const int hi = c.volume >> 4;
        if (c.volume >= 0x10 && c.volume <= 0x50) seen.insert("v set volume");
        static const char* const VOLUME_COMMANDS[16] = {nullptr,     nullptr,     nullptr,     nullptr,    nullptr,     nullptr,
                                                        "v6 slide down", "v7 slide up", "v8 fine down", "v9 fine up", "vA vibrato speed",
                                                        "vB vibrato",    "vC set pan",  "vD pan left",  "vE pan right", "vF tone portamento"};
        if (VOLUME_COMMANDS[hi] != nullptr) seen.insert(VOLUME_COMMANDS[hi]);
    });
    const char* const wanted[] = {"key-off note", "0 arpeggio", "1 portamento up", "2 portamento down", "3 tone portamento",
                                  "4 vibrato", "6 vibrato and volume slide", "8 set panning", "A volume slide",
                                  "D pattern break", "EA fine volume slide up", "EE pattern delay", "F speed", "F tempo",
                                  "G global volume", "K key-off", "v set volume", "v6 slide down", "v7 slide up",
                                  "v8 fine down", "v9 fine up", "vA vibrato speed", "vB vibrato", "vC set pan",
                                  "vD pan left", "vE pan right", "vF tone portamento"};
    for (const char* w : wanted) EXPECT_TRUE(seen.count(w)) << w << " is never used";
}

// Where the XM format's own players and this engine read a command differently, the song keeps to the
// reading they share.
TEST(SongShape, StaysWhereThePlayersAgree) {
    const Module* m = Song().module;
    ASSERT_NE(m, nullptr);
    ForEachCell(m, [&](int p, int row, int ch, const NoteCell& c) {
        const std::string at = "pattern " + std::to_string(p) + " row " + std::to_string(row) + " channel " + std::to_string(ch);
        // Trackers step through an arpeggio in the other order; with equal steps the order does not matter.
        if (c.effect == 0 && c.param != 0) {
            EXPECT_EQ(c.param >> 4, c.param & 15) << at;
        }
        // The volume column's tone portamento with a note would jump here and slide elsewhere.
        if (c.volume >= 0xF0) {
            EXPECT_EQ(c.note, 0) << at;
        }
        // A tone portamento keeps its instrument: an instrument number would reset it differently.
        if (c.effect == 3) {
            EXPECT_EQ(c.instrument, 0) << at;
        }
        // Key-off by effect at tick 0 only, which both readings agree on.
        if (c.effect == 20) {
            EXPECT_EQ(c.param, 0) << at;
        }
        // A volume slide with both nibbles set is read differently; effect 14 A0 differs in its memory.
        if (c.effect == 10 || c.effect == 6) {
            EXPECT_TRUE((c.param >> 4) == 0 || (c.param & 15) == 0) << at;
        }
        if (c.effect == 14 && (c.param >> 4) == 0xA) {
            EXPECT_NE(c.param & 15, 0) << at;
        }
        // A note after a key-off always names its instrument, which restarts the envelopes everywhere.
        if (c.note >= 1 && c.note <= 96 && c.effect != 3) {
            EXPECT_NE(c.instrument, 0) << at;
        }
        // Tempos whose tick length is a whole number of frames for every player.
        if (c.effect == 15 && c.param >= 32) {
            EXPECT_EQ(44100 * 5 % (2 * c.param), 0) << at;
        }
    });
}

TEST(SongShape, InstrumentsUseEveryLoopKindAndEnvelopeFeature) {
    const Module* m = Song().module;
    ASSERT_NE(m, nullptr);
    std::set<int> loopModes;
    bool sustain = false, volumeLoop = false, panEnvelope = false, fadeout = false, autoVibrato = false;
    for (int i = 0; i < m->instrumentCount; ++i) {
        const Instrument& ins = m->instruments[i];
        for (int s = 0; s < ins.sampleCount; ++s) loopModes.insert(ins.samples[s]->loopMode);
        if (ins.sampleCount == 0) continue;
        sustain |= (ins.volumeEnvelopeFlags & 3) == 3;
        volumeLoop |= (ins.volumeEnvelopeFlags & 5) == 5;
        panEnvelope |= (ins.panEnvelopeFlags & 1) != 0;
        fadeout |= ins.fadeout != 0;
        autoVibrato |= ins.autoVibratoDepth != 0 && ins.autoVibratoRate != 0;
    }
    EXPECT_TRUE(loopModes.count(LOOP_NONE));
    EXPECT_TRUE(loopModes.count(LOOP_FORWARD));
    EXPECT_TRUE(loopModes.count(LOOP_PINGPONG));
    EXPECT_TRUE(sustain) << "a volume envelope with a sustain point";
    EXPECT_TRUE(volumeLoop) << "a looping volume envelope";
    EXPECT_TRUE(panEnvelope);
    EXPECT_TRUE(fadeout);
    EXPECT_TRUE(autoVibrato);
}

// A loop is click-free when crossing its seam is no bigger a step than the steps inside the loop: for a
// forward loop from its last frame to its first, for a ping-pong loop the turns repeat a frame, and the
// step into each turn must be as small as those around it.
TEST(SongShape, LoopsAreSeamless) {
    const Module* m = Song().module;
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < m->instrumentCount; ++i) {
        const Instrument& ins = m->instruments[i];
        for (int s = 0; s < ins.sampleCount; ++s) {
            const Sample& smp = *ins.samples[s];
            if (smp.loopMode == LOOP_NONE) continue;
            const uint32_t a = smp.loopStart;
            const uint32_t e = smp.loopStart + smp.loopLength;
            int largestInside = 0;
            for (uint32_t k = a + 1; k < e; ++k) largestInside = std::max(largestInside, std::abs(smp.data[k] - smp.data[k - 1]));
            if (smp.loopMode == LOOP_FORWARD) {
                EXPECT_LE(std::abs(smp.data[a] - smp.data[e - 1]), largestInside) << "instrument " << i + 1;
                if (a > 0) {
                    EXPECT_LE(std::abs(smp.data[a - 1] - smp.data[e - 1]), 2 * 256) << "instrument " << i + 1 << ": the frame before the loop should match its last frame";
                }
            } else {
                EXPECT_LE(std::abs(smp.data[e - 1] - smp.data[e - 2]), largestInside) << "instrument " << i + 1;
                EXPECT_LE(std::abs(smp.data[a + 1] - smp.data[a]), largestInside) << "instrument " << i + 1;
            }
        }
    }
}

}  // namespace
