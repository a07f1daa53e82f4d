// The XM loader on small fixtures made with the writer: the records it builds from well-formed files,
// the conversions it makes, and what it does with files that break the format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classic/classic.h"
#include "loader/loader.h"
#include "loader/stream.h"
#include "replay/replay.h"
#include "tests/support/module_compare.h"
#include "tests/support/raw_match.h"
#include "tests/support/test_stream.h"
#include "tests/support/xm_reader.h"
#include "tools/support/byte_stream.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

using xmt::GetU32;
using xmt::PutU16;
using xmt::PutU32;
using Bytes = std::vector<uint8_t>;

// Lets a unique_ptr hand a loaded module back through ModuleFree, so the module is released even
// when an ASSERT in a test returns early.
struct ModuleDeleter {
    void operator()(Module* module) const { ModuleFree(module); }
};
using ModulePtr = std::unique_ptr<Module, ModuleDeleter>;

// A null result from LoadModuleFromBytes becomes an empty ModulePtr, so tests check success or
// refusal with the pointer's bool value; no sample-load callback is passed unless one is given.
ModulePtr Load(const Bytes& bytes, SampleLoadCallback callback = nullptr) {
    return ModulePtr(LoadModuleFromBytes(bytes, callback));
}

// The tests patch the first pattern's header at this offset: the row count at +5 and the size of
// its cell data at +7.
constexpr size_t FIRST_PATTERN = 336;  // 60 + the default header size 276

// Frames are given as int16_t even for 8-bit samples, so the values used must fit in a signed byte
// (RichSong uses 127 and -128); loop start and length are counted in frames, not bytes.
xmw::SampleSpec Sample8(std::vector<int16_t> frames, xmw::LoopType loop = xmw::NO_LOOP, uint32_t loopStart = 0,
                        uint32_t loopLength = 0) {
    xmw::SampleSpec s;
    s.frames = std::move(frames);
    s.loop = loop;
    s.loopStart = loopStart;
    s.loopLength = loopLength;
    return s;
}

// Same as Sample8 with the 16-bit flag set, so the writer stores two bytes per frame and the
// header byte counts double.
xmw::SampleSpec Sample16(std::vector<int16_t> frames, xmw::LoopType loop = xmw::NO_LOOP, uint32_t loopStart = 0,
                         uint32_t loopLength = 0) {
    xmw::SampleSpec s = Sample8(std::move(frames), loop, loopStart, loopLength);
    s.sixteenBit = true;
    return s;
}

// All other instrument fields keep the spec's defaults; only the sample list is set.
xmw::InstrumentSpec InstrumentWith(std::vector<xmw::SampleSpec> samples) {
    xmw::InstrumentSpec ins;
    ins.samples = std::move(samples);
    return ins;
}

// One pattern of rows x channels, order list {0}, no instruments.
xmw::ModuleSpec Song(int channels = 2, int rows = 4) {
    xmw::ModuleSpec spec;
    spec.channels = static_cast<uint16_t>(channels);
    // A single order entry gives a song length of 1 and a highest used pattern of 0.
    spec.orders = {0};
    spec.patterns.resize(1);
    spec.patterns[0].rows = rows;
    return spec;
}

// A song with something of every kind: packed, plain and data-less patterns, envelopes, 8- and 16-bit
// samples with every loop kind, and an instrument without samples.
xmw::ModuleSpec RichSong() {
    xmw::ModuleSpec spec;
    spec.name = "rich";
    spec.channels = 3;
    spec.speed = 4;
    spec.bpm = 150;
    spec.flags = 1;
    spec.restartPosition = 2;
    // Four entries whose highest value is 2 give song length 4 and three used patterns, as the
    // round-trip test expects.
    spec.orders = {0, 1, 2, 1};
    xmw::PatternSpec packed;
    packed.rows = 5;
    // Cell fields in order are note, instrument, volume, effect and param; the last argument of At
    // is the channel count, which places row 0 channel 0 at cell 0.
    xmw::At(packed, 0, 0, 3) = {49, 1, 0x30, 0x0F, 0x04};
    // Note 97 is the key-off, which the loader turns into 255.
    xmw::At(packed, 1, 1, 3) = {97, 0, 0, 0, 0};
    xmw::At(packed, 2, 2, 3) = {13, 2, 0, 0x0A, 0x0F};
    // Row 4 carries a volume byte with no note or instrument, so the packed form must still write
    // this cell.
    xmw::At(packed, 4, 0, 3) = {0, 0, 0xC8, 0, 0};
    // The plain copy holds the same cells as the packed one, so the two loaded patterns must come
    // out identical.
    xmw::PatternSpec plain = packed;
    plain.packed = false;
    xmw::PatternSpec empty;
    empty.rows = 7;
    // No cell data is written for this pattern; it must load as 7 rows of empty cells.
    empty.noData = true;
    spec.patterns = {packed, plain, empty};

    // The 8-bit sample has a forward loop over frames 2 to 4; the 16-bit one has a ping-pong loop
    // from frame 1 to its last frame.
    xmw::InstrumentSpec lead = InstrumentWith({Sample8({0, 10, 20, 30, -40, 127, -128}, xmw::FORWARD_LOOP, 2, 3),
                                               Sample16({1000, -1000, 32767, -32768, 5}, xmw::PINGPONG_LOOP, 1, 4)});
    lead.samples[0].volume = 40;
    lead.samples[0].finetune = -7;
    lead.samples[0].pan = 30;
    lead.samples[0].relativeNote = 12;
    lead.samples[1].relativeNote = -3;
    // Notes 0 to 47 play sample 0 and notes 48 to 95 play sample 1, which the test checks at the
    // 47/48 boundary.
    for (int n = 0; n < 96; ++n) lead.noteSampleMap[n] = n < 48 ? 0 : 1;
    // Envelope fields in order are points, sustain point, loop start, loop end and flags, as the
    // loaded sustain 1, loop 1 to 2 and flags 7 show.
    lead.volumeEnvelope = {{{0, 64}, {8, 40}, {16, 20}, {32, 0}}, 1, 1, 2, 0x07};
    lead.panEnvelope = {{{0, 32}, {10, 64}}, 0, 0, 0, 0x01};
    lead.vibratoType = 2;
    lead.vibratoSweep = 10;
    lead.vibratoDepth = 4;
    lead.vibratoRate = 20;
    // Stored fadeout 300 is expected to load as 600.
    lead.fadeout = 300;
    xmw::InstrumentSpec nothing;
    // Gives an instrument with no samples between two that have them, to show the loader keeps its
    // place in the file across it.
    xmw::InstrumentSpec bass = InstrumentWith({Sample8({5, 6, 7, 8})});
    spec.instruments = {lead, nothing, bass};
    return spec;
}

// Runs the writer and returns the file bytes.
Bytes Written(const xmw::ModuleSpec& spec) { return xmw::WriteXm(spec); }

// Parses the bytes with the test's own reader to get offsets of instruments and sample headers; a
// parse failure is recorded but the partly filled result is still returned.
xmt::RawXm Raw(const Bytes& bytes) {
    xmt::RawXm xm;
    std::string reason;
    EXPECT_TRUE(xmt::ReadXm(bytes, &xm, &reason)) << reason;
    return xm;
}

// ---- Well-formed files ----

TEST(Loader, RoundTripOfTheWriterKeepsEveryRecord) {
    const xmw::ModuleSpec spec = RichSong();
    const Bytes bytes = Written(spec);
    ModulePtr module = Load(bytes);
    ASSERT_TRUE(module);
    const Module& m = *module;
    // The counts come from the file header; the restart position 2 lies inside the song length 4
    // and is therefore kept.
    EXPECT_EQ(m.songLength, 4);
    EXPECT_EQ(m.restartPosition, 2);
    EXPECT_EQ(m.channelCount, 3);
    // Three patterns are used because the highest order entry is 2, and three are stored, so both
    // counts are 3.
    EXPECT_EQ(m.usedPatternCount, 3);
    EXPECT_EQ(m.patternCount, 3);
    EXPECT_EQ(m.instrumentCount, 3);
    EXPECT_EQ(m.flags, 1);
    EXPECT_EQ(m.defaultSpeed, 4);
    EXPECT_EQ(m.defaultBpm, 150);
    // The spec sets no global volume, and the loaded default is 64.
    EXPECT_EQ(m.defaultGlobalVolume, 64);
    // Every loaded module gets the sequencer's tick function and, without a callback argument, a
    // null sample-load callback.
    EXPECT_EQ(m.tickHandler, &SequencerTick);
    EXPECT_EQ(m.sampleLoadCallback, nullptr);
    // Entry 3 is the last order of the song; entry 4 lies past the song length and reads 0 here.
    EXPECT_EQ(m.orderTable[3], 1);
    EXPECT_EQ(m.orderTable[4], 0);

    // Patterns 0 and 1 are the packed and plain copies of the same spec, so both are compared with
    // spec.patterns[0]; 15 cells are 5 rows by 3 channels.
    for (int p = 0; p < 2; ++p) {
        ASSERT_EQ(m.patterns[p].rows, 5);
        for (int c = 0; c < 15; ++c) {
            const xmw::Cell& want = spec.patterns[0].cells[c];
            const NoteCell& got = m.patterns[p].cells[c];
            // Only the key-off note changes on load: 97 becomes 255.
            EXPECT_EQ(got.note, want.note == 97 ? 255 : want.note);
            EXPECT_EQ(got.instrument, want.instrument);
            EXPECT_EQ(got.volume, want.volume);
            EXPECT_EQ(got.effect, want.effect);
            EXPECT_EQ(got.param, want.param);
        }
    }
    ASSERT_EQ(m.patterns[2].rows, 7);
    // The data-less pattern has 7 rows of 3 channels, 21 cells, all with note 0.
    for (int c = 0; c < 21; ++c) EXPECT_EQ(m.patterns[2].cells[c].note, 0);

    const Instrument& lead = m.instruments[0];
    EXPECT_EQ(lead.sampleCount, 2);
    EXPECT_EQ(lead.noteSampleMap[47], 0);
    EXPECT_EQ(lead.noteSampleMap[48], 1);
    EXPECT_EQ(lead.volumePointCount, 4);
    EXPECT_EQ(lead.volumeEnvelope[1].tick, 8);
    EXPECT_EQ(lead.volumeEnvelope[1].value, 40);
    EXPECT_EQ(lead.volumeEnvelope[3].tick, 32);
    EXPECT_EQ(lead.volumeSustainPoint, 1);
    EXPECT_EQ(lead.volumeLoopStart, 1);
    EXPECT_EQ(lead.volumeLoopEnd, 2);
    EXPECT_EQ(lead.volumeEnvelopeFlags, 7);
    EXPECT_EQ(lead.panPointCount, 2);
    EXPECT_EQ(lead.panEnvelope[1].value, 64);
    EXPECT_EQ(lead.panEnvelopeFlags, 1);
    // Envelope slots past the point count must stay zero.
    for (int k = 4; k < ENVELOPE_SLOTS; ++k) EXPECT_EQ(lead.volumeEnvelope[k].tick + lead.volumeEnvelope[k].value, 0);
    EXPECT_EQ(lead.autoVibratoType, 2);
    EXPECT_EQ(lead.autoVibratoSweep, 10);
    EXPECT_EQ(lead.autoVibratoDepth, 4);
    EXPECT_EQ(lead.autoVibratoRate, 20);
    // Doubled on load: 300 becomes 600.
    EXPECT_EQ(lead.fadeout, 600);
    // Sample slots past the sample count all point to the shared emptySample, never to null.
    for (int j = 2; j < 16; ++j) EXPECT_EQ(lead.samples[j], &emptySample);

    const Sample& eight = *lead.samples[0];
    EXPECT_EQ(eight.length, 7u);
    EXPECT_EQ(eight.loopStart, 2u);
    EXPECT_EQ(eight.loopLength, 3u);
    EXPECT_EQ(eight.loopMode, LOOP_FORWARD);
    // 8-bit samples are widened to 16 bits on load, each value multiplied by 256: 10 becomes 2560,
    // 127 becomes 32512, -128 becomes -32768.
    EXPECT_EQ(eight.bits, 16);
    EXPECT_EQ(eight.defaultVolume, 40);
    EXPECT_EQ(eight.finetune, -7);
    EXPECT_EQ(eight.defaultPan, 30);
    EXPECT_EQ(eight.relativeNote, 12);
    // After the seven frames the data holds zero headroom up to at least index 14.
    const int16_t eightFrames[] = {0, 2560, 5120, 7680, -10240, 32512, -32768, 0, 0, 0, 0, 0, 0, 0, 0};
    // The loop covers frames 2, 3 and 4 and ends at 5, so frame 5 (127 x 256) is overwritten with
    // a copy of frame 2, 20 x 256 = 5120.
    for (int k = 0; k < 15; ++k) EXPECT_EQ(eight.data[k], k == 5 ? 5120 : eightFrames[k]) << k;  // 5: guard

    const Sample& sixteen = *lead.samples[1];
    EXPECT_EQ(sixteen.length, 5u);
    EXPECT_EQ(sixteen.loopStart, 1u);
    EXPECT_EQ(sixteen.loopLength, 4u);
    EXPECT_EQ(sixteen.loopMode, LOOP_PINGPONG);
    EXPECT_EQ(sixteen.relativeNote, -3);
    // The ping-pong loop runs from 1 to the sample's end at 5, so index 5 is a guard repeating the
    // last frame, 5; zeros follow.
    const int16_t sixteenFrames[] = {1000, -1000, 32767, -32768, 5, 5, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 13; ++k) EXPECT_EQ(sixteen.data[k], sixteenFrames[k]) << k;

    const Instrument& nothing = m.instruments[1];
    // An instrument without samples has count 0, empty slots and no envelope or fadeout.
    EXPECT_EQ(nothing.sampleCount, 0);
    for (Sample* slot : nothing.samples) EXPECT_EQ(slot, &emptySample);
    EXPECT_EQ(nothing.volumePointCount, 0);
    EXPECT_EQ(nothing.fadeout, 0);

    const Sample& bass = *m.instruments[2].samples[0];
    // Without a loop the loader sets loop start 0 and loop length to the whole sample, 4 frames
    // here.
    EXPECT_EQ(bass.loopMode, LOOP_NONE);
    EXPECT_EQ(bass.loopStart, 0u);
    EXPECT_EQ(bass.loopLength, 4u);
    // Frame 3 holds 8 x 256 = 2048.
    EXPECT_EQ(bass.data[3], 2048);
    EXPECT_EQ(bass.data[4], 0) << "no guard frame without a loop";

    // Compares every loaded record with what the test's own reader finds in the same bytes.
    EXPECT_TRUE(xmt::MatchesRawXm(module.get(), Raw(bytes)));
}

// The classic reading takes every file as the current layout, whatever its version bytes say.
TEST(Loader, VersionBytesAreNotExamined) {
    // The version word sits just before the header size at offset 60.
    constexpr size_t VERSION_OFFSET = 58;
    const ModulePtr current = Load(Written(RichSong()));
    // Each version value, 0xFFFF included, must load the same song data as the file the writer
    // made.
    for (uint16_t version : {0x0104, 0x0000, 0x0102, 0x0103, 0xFFFF}) {
        Bytes bytes = Written(RichSong());
        PutU16(bytes, VERSION_OFFSET, version);
        const ModulePtr module = Load(bytes);
        ASSERT_TRUE(module) << version;
        EXPECT_TRUE(xmt::SameSongData(module.get(), current.get())) << version;
    }
}

TEST(Loader, EverySignatureByteMatters) {
    // Each of the first 17 bytes is changed in turn by flipping bit 5; any single change must make
    // the load fail.
    const Bytes good = Written(Song());
    for (size_t i = 0; i < 17; ++i) {
        Bytes bad = good;
        bad[i] ^= 0x20;
        EXPECT_FALSE(Load(bad)) << "byte " << i;
    }
}

// A one-channel, one-row pattern holding exactly the given cell bytes.
Bytes WithCellBytes(const Bytes& cellBytes) {
    // Starts from a one-channel, one-row pattern with no cell data, so the file ends with that
    // pattern's header.
    xmw::ModuleSpec spec = Song(1, 1);
    spec.patterns[0].noData = true;
    Bytes bytes = Written(spec);
    // Sets the pattern's data size to the number of cell bytes and appends them, so they follow
    // the pattern header directly.
    PutU16(bytes, FIRST_PATTERN + 7, static_cast<uint16_t>(cellBytes.size()));
    bytes.insert(bytes.end(), cellBytes.begin(), cellBytes.end());
    return bytes;
}

TEST(Loader, CellEncodingsAndNoteConversions) {
    struct Case {
        Bytes bytes;
        NoteCell cell;
    };
    // Bit 0x80 marks a packed cell, whose low five bits say which of note, instrument, volume,
    // effect and param follow; otherwise the first byte is the note and four bytes follow. Notes 1
    // to 96 are kept, 97 and 255 become 255, 98 to 254 become 0; instruments up to 128 are kept,
    // higher ones become 0.
    const Case cases[] = {
        {{0x80}, {0, 0, 0, 0, 0}},                       // mask alone: empty cell of one byte
        {{0x00, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},           // unmasked 0: no note, four bytes follow
        {{0x81, 1}, {1, 0, 0, 0, 0}},
        {{0x81, 96}, {96, 0, 0, 0, 0}},
        {{0x81, 97}, {255, 0, 0, 0, 0}},                 // key-off
        {{0x81, 98}, {0, 0, 0, 0, 0}},                   // past key-off: no note
        {{0x81, 200}, {0, 0, 0, 0, 0}},
        {{0x81, 254}, {0, 0, 0, 0, 0}},
        {{0x81, 255}, {255, 0, 0, 0, 0}},
        {{0x82, 128}, {0, 128, 0, 0, 0}},
        {{0x82, 129}, {0, 0, 0, 0, 0}},
        {{0x82, 255}, {0, 0, 0, 0, 0}},
        {{0xE4, 0x40}, {0, 0, 0x40, 0, 0}},              // bits 5 and 6 are ignored
        {{0x98, 0x0F, 0x20}, {0, 0, 0, 0x0F, 0x20}},
        {{0x9F, 130, 5, 6, 7, 8}, {0, 5, 6, 7, 8}},
        {{97, 1, 2, 3, 4}, {255, 1, 2, 3, 4}},
        {{100, 129, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {{49, 128, 0x10, 0x0E, 0xC3}, {49, 128, 0x10, 0x0E, 0xC3}},
    };
    // Each case is its own one-cell file, so a failure shows the first and last byte of the
    // encoding.
    for (const Case& c : cases) {
        ModulePtr module = Load(WithCellBytes(c.bytes));
        ASSERT_TRUE(module) << int(c.bytes[0]);
        const NoteCell& got = module->patterns[0].cells[0];
        EXPECT_EQ(got.note, c.cell.note) << int(c.bytes[0]) << " " << int(c.bytes.back());
        EXPECT_EQ(got.instrument, c.cell.instrument) << int(c.bytes[0]);
        EXPECT_EQ(got.volume, c.cell.volume) << int(c.bytes[0]);
        EXPECT_EQ(got.effect, c.cell.effect) << int(c.bytes[0]);
        EXPECT_EQ(got.param, c.cell.param) << int(c.bytes[0]);
    }
}

TEST(Loader, PackedAndPlainPatternsGiveTheSameCells) {
    // Fills 16 rows by 4 channels with notes (r*7+c) % 99 and assorted other fields, so most cells
    // use several fields.
    xmw::ModuleSpec spec = Song(4, 16);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 4; ++c)
            xmw::At(spec.patterns[0], r, c, 4) = {static_cast<uint8_t>((r * 7 + c) % 99), static_cast<uint8_t>(r % 3),
                                                  static_cast<uint8_t>(c * 16), static_cast<uint8_t>(r % 16),
                                                  static_cast<uint8_t>(r * c)};
    // Forces a key-off at row 14, channel 1, to check that conversion in both encodings.
    xmw::At(spec.patterns[0], 14, 1, 4).note = 97;
    spec.patterns.push_back(spec.patterns[0]);
    // The second pattern is the same cells written unpacked, played as the second order entry.
    spec.patterns[1].packed = false;
    spec.orders = {0, 1};
    ModulePtr module = Load(Written(spec));
    ASSERT_TRUE(module);
    // Compares the raw cell memory of the two loaded patterns byte for byte.
    EXPECT_EQ(0, std::memcmp(module->patterns[0].cells, module->patterns[1].cells, 16 * 4 * sizeof(NoteCell)));
    // Cell index is row times channel count plus channel: 4 x 14 + 1 = 57.
    EXPECT_EQ(module->patterns[0].cells[4 * 14 + 1].note, 255) << "row 14, channel 1 holds note 97";
}

TEST(Loader, PatternWithoutDataIsEmptyAndConsumesNoBytes) {
    xmw::ModuleSpec spec = Song(2, 10);
    // The first pattern has no cell data; if the loader read bytes for it, the second pattern
    // would be read from the wrong place.
    spec.patterns[0].noData = true;
    xmw::PatternSpec second;
    second.rows = 2;
    xmw::At(second, 1, 1, 2) = {30, 1, 0, 0, 0};
    spec.patterns.push_back(second);
    spec.orders = {0, 1};
    ModulePtr module = Load(Written(spec));
    ASSERT_TRUE(module);
    EXPECT_EQ(module->patterns[0].rows, 10);
    // 10 rows by 2 channels give 20 empty cells.
    for (int c = 0; c < 20; ++c) EXPECT_EQ(module->patterns[0].cells[c].instrument, 0);
    EXPECT_EQ(module->patterns[1].rows, 2);
    // Row 1, channel 1 of a 2-channel pattern is cell 1 x 2 + 1 = 3.
    EXPECT_EQ(module->patterns[1].cells[3].note, 30);
}

TEST(Loader, PatternsTheOrderListNamesButTheFileLacksAreEmpty) {
    // 30 patterns in the file, 40 orders whose highest entry is 40.
    xmw::ModuleSpec spec = Song(2, 1);
    // Thirty identical one-row patterns are stored.
    spec.patterns.assign(30, spec.patterns[0]);
    // After erasing the initial 0, the orders are 0 to 29 then 0 to 9, forty entries; the last one
    // is then set to 40, a pattern the file lacks.
    for (int i = 0; i < 40; ++i) spec.orders.push_back(static_cast<uint8_t>(i % 30));
    spec.orders.erase(spec.orders.begin());
    spec.orders[39] = 40;
    Bytes bytes = Written(spec);
    // The order table starts at offset 80, so this is entry 40, one past the song length; its 200
    // is kept in the table but does not raise the used pattern count.
    bytes[80 + 40] = 200;  // entries past the song length are not counted
    ModulePtr module = Load(bytes);
    ASSERT_TRUE(module);
    EXPECT_EQ(module->songLength, 40);
    // The highest order entry 40 makes 41 patterns used, more than the 30 stored, and the pattern
    // count follows the larger number.
    EXPECT_EQ(module->usedPatternCount, 41);
    EXPECT_EQ(module->patternCount, 41);
    EXPECT_EQ(module->orderTable[40], 200);
    EXPECT_EQ(module->patterns[29].rows, 1);
    for (int p = 30; p <= 40; ++p) {
        // Patterns 30 to 40 are not in the file and load as 64 empty rows, 128 cells on 2
        // channels.
        ASSERT_EQ(module->patterns[p].rows, 64) << p;
        for (int c = 0; c < 128; ++c) EXPECT_EQ(module->patterns[p].cells[c].note, 0);
    }
}

TEST(Loader, StoredPatternsBeyondTheOrderListStillLoad) {
    xmw::ModuleSpec spec = Song(1, 3);
    // Five stored patterns, but the order list names only pattern 0.
    spec.patterns.resize(5, spec.patterns[0]);
    ModulePtr module = Load(Written(spec));
    ASSERT_TRUE(module);
    // The used count follows the order list, while the pattern count keeps every stored pattern.
    EXPECT_EQ(module->usedPatternCount, 1);
    EXPECT_EQ(module->patternCount, 5);
}

TEST(Loader, SixteenSamplesLoadAndSeventeenFail) {
    // 16 is the largest sample count that loads; one more makes the whole load fail.
    for (int count : {16, 17}) {
        xmw::ModuleSpec spec = Song();
        std::vector<xmw::SampleSpec> samples;
        for (int j = 0; j < count; ++j) samples.push_back(Sample8({static_cast<int16_t>(j)}));
        spec.instruments = {InstrumentWith({Sample8({1, 2})}), InstrumentWith(samples)};
        ModulePtr module = Load(Written(spec));
        if (count == 16) {
            ASSERT_TRUE(module);
            EXPECT_EQ(module->instruments[1].sampleCount, 16);
            // Sample 15 was built from frame value 15, widened to 15 x 256.
            EXPECT_EQ(module->instruments[1].samples[15]->data[0], 15 * 256);
        } else {
            EXPECT_FALSE(module);
        }
    }
}

// Rewrites the header of an instrument without samples to header size S, dropping the bytes past S.
Bytes WithEmptyInstrumentHeaderSize(uint32_t headerSize) {
    // The empty instrument comes first so that the instrument after it shows whether the loader
    // skipped by the header size.
    xmw::ModuleSpec spec = Song();
    spec.instruments = {xmw::InstrumentSpec{}, InstrumentWith({Sample8({3, 4, 5})})};
    Bytes bytes = Written(spec);
    const size_t start = Raw(bytes).instruments[0].offset;
    // Only sizes up to 263 work here: the writer emits a 263-byte header for an empty instrument,
    // and the bytes between the new size and 263 are erased, so the next instrument starts right
    // at start plus the size.
    PutU32(bytes, start, headerSize);
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(start + headerSize),
                bytes.begin() + static_cast<std::ptrdiff_t>(start + 263));
    return bytes;
}

TEST(Loader, InstrumentWithoutSamplesIsFollowedFromItsHeaderSize) {
    // 29, 33 and the full 263 all load; the test of bad files shows 28 is refused.
    for (uint32_t headerSize : {29u, 33u, 263u}) {
        ModulePtr module = Load(WithEmptyInstrumentHeaderSize(headerSize));
        ASSERT_TRUE(module) << headerSize;
        const Instrument& empty = module->instruments[0];
        EXPECT_EQ(empty.sampleCount, 0);
        for (Sample* slot : empty.samples) EXPECT_EQ(slot, &emptySample);
        // A header cut this short has no note-to-sample map in the file, and the loaded map is all
        // zeros.
        for (uint8_t entry : empty.noteSampleMap) EXPECT_EQ(entry, 0);
        const Instrument& next = module->instruments[1];
        ASSERT_EQ(next.sampleCount, 1) << headerSize;
        // Frame 2 of the next instrument's sample is 5, widened to 5 x 256; a wrong skip would
        // read other bytes here.
        EXPECT_EQ(next.samples[0]->data[2], 5 * 256) << headerSize;
    }
}

TEST(Loader, EnvelopeWithFewerThanTwoPointsIsSwitchedOff) {
    // Zero and one point clear the envelope's flags on load; two points keep them unchanged.
    for (size_t points : {0u, 1u, 2u}) {
        xmw::ModuleSpec spec = Song();
        xmw::InstrumentSpec ins = InstrumentWith({Sample8({1})});
        ins.volumeEnvelope.points.assign(points, {0, 64});
        ins.volumeEnvelope.flags = 0x01;
        ins.panEnvelope.points.assign(points, {0, 32});
        ins.panEnvelope.flags = 0x07;
        spec.instruments = {ins};
        ModulePtr module = Load(Written(spec));
        ASSERT_TRUE(module);
        EXPECT_EQ(module->instruments[0].volumeEnvelopeFlags, points < 2 ? 0 : 0x01) << points;
        EXPECT_EQ(module->instruments[0].panEnvelopeFlags, points < 2 ? 0 : 0x07) << points;
    }
}

TEST(Loader, FadeoutIsDoubledAndWraps) {
    // Each pair is the stored value and the loaded one: the doubling is kept to 16 bits, so 0x8001
    // x 2 = 0x10002 loads as 0x0002 and 0xFFFF x 2 loads as 0xFFFE.
    const std::pair<uint16_t, uint16_t> cases[] = {{0, 0}, {300, 600}, {0x7FFF, 0xFFFE}, {0x8001, 0x0002}, {0xFFFF, 0xFFFE}};
    for (auto [stored, loaded] : cases) {
        xmw::ModuleSpec spec = Song();
        spec.instruments = {InstrumentWith({Sample8({1})})};
        spec.instruments[0].fadeout = stored;
        ModulePtr module = Load(Written(spec));
        ASSERT_TRUE(module);
        EXPECT_EQ(module->instruments[0].fadeout, loaded) << stored;
    }
}

// ---- Samples ----

struct SampleHeaderCase {
    // The type byte and byte counts are written into the sample header; the other fields hold the
    // expected loop mode and frame counts.
    uint8_t type;
    uint32_t lengthBytes, loopStartBytes, loopLengthBytes;
    uint8_t loopMode;
    uint32_t length, loopStart, loopLength;
};

TEST(Loader, SampleTypeAndLoopFields) {
    // Type bits 0 and 1 choose the loop, and bit 4 marks 16-bit data whose byte counts are halved
    // with rounding down: 0x12 with loop start 3 and length 5 bytes gives frames 1 and 2. Any case
    // left without a loop gets start 0 and the whole length.
    const SampleHeaderCase cases[] = {
        {0x00, 8, 3, 2, LOOP_NONE, 8, 0, 8},          // no loop: start 0, length the whole sample
        {0x01, 8, 3, 2, LOOP_FORWARD, 8, 3, 2},
        {0x02, 8, 3, 2, LOOP_PINGPONG, 8, 3, 2},
        {0x03, 8, 3, 2, LOOP_PINGPONG, 8, 3, 2},      // both bits: ping-pong
        {0xE1, 8, 3, 2, LOOP_FORWARD, 8, 3, 2},       // other bits ignored
        {0x01, 8, 3, 0, LOOP_NONE, 8, 0, 8},          // loop length 0: no loop
        {0x10, 8, 2, 4, LOOP_NONE, 4, 0, 4},          // 16-bit, no loop
        {0x11, 8, 2, 4, LOOP_FORWARD, 4, 1, 2},       // 16-bit: byte counts halved
        {0x12, 8, 3, 5, LOOP_PINGPONG, 4, 1, 2},      // odd byte counts round down
        {0x11, 8, 2, 1, LOOP_NONE, 4, 0, 4},          // loop of one byte is no frame: no loop
    };
    for (const SampleHeaderCase& c : cases) {
        xmw::ModuleSpec spec = Song();
        // Eight 8-bit frames give eight data bytes, so a length of 8 bytes always matches the data
        // in the file.
        spec.instruments = {InstrumentWith({Sample8({1, 2, 3, 4, 5, 6, 7, 8})})};
        Bytes bytes = Written(spec);
        // In the sample header the length is at +0, loop start at +4, loop length at +8 and the
        // type byte at +14.
        const size_t header = Raw(bytes).instruments[0].samples[0].headerOffset;
        PutU32(bytes, header, c.lengthBytes);
        PutU32(bytes, header + 4, c.loopStartBytes);
        PutU32(bytes, header + 8, c.loopLengthBytes);
        bytes[header + 14] = c.type;
        ModulePtr module = Load(bytes);
        ASSERT_TRUE(module) << int(c.type);
        const Sample& s = *module->instruments[0].samples[0];
        EXPECT_EQ(s.loopMode, c.loopMode) << int(c.type);
        EXPECT_EQ(s.length, c.length) << int(c.type);
        EXPECT_EQ(s.loopStart, c.loopStart) << int(c.type);
        EXPECT_EQ(s.loopLength, c.loopLength) << int(c.type);
        // Every loaded sample is stored at 16 bits, whatever its type.
        EXPECT_EQ(s.bits, 16);
    }
}

TEST(Loader, SixteenBitLoopIsCountedInFrames) {
    // 1000 bytes with the loop from byte 200: 500 frames, loop start 100.
    xmw::ModuleSpec spec = Song();
    std::vector<int16_t> frames(500);
    for (int k = 0; k < 500; ++k) frames[k] = static_cast<int16_t>(k * 100 - 25000);
    spec.instruments = {InstrumentWith({Sample16(frames, xmw::FORWARD_LOOP, 100, 300)})};
    const Bytes bytes = Written(spec);
    // The file counts bytes: 500 frames of two bytes are 1000.
    EXPECT_EQ(GetU32(bytes, Raw(bytes).instruments[0].samples[0].headerOffset), 1000u);
    ModulePtr module = Load(bytes);
    ASSERT_TRUE(module);
    const Sample& s = *module->instruments[0].samples[0];
    EXPECT_EQ(s.length, 500u);
    EXPECT_EQ(s.loopStart, 100u);
    EXPECT_EQ(s.loopLength, 300u);
    EXPECT_EQ(s.data[499], 499 * 100 - 25000);
    // The loop ends at 100 + 300 = 400, so frame 400 is overwritten with a copy of the loop start.
    EXPECT_EQ(s.data[400], s.data[100]) << "guard frame";
}

// A one-sample instrument whose data bytes are given raw (deltas as stored).
Bytes WithSampleBytes(const Bytes& data, bool sixteenBit) {
    // Writes a sample of zero frames with the right byte count, then overwrites the end of the
    // file with the given bytes, which works because the sample data is the last thing in the
    // file.
    xmw::ModuleSpec spec = Song();
    xmw::SampleSpec sample;
    sample.frames.assign(sixteenBit ? data.size() / 2 : data.size(), 0);
    sample.sixteenBit = sixteenBit;
    spec.instruments = {InstrumentWith({sample})};
    Bytes bytes = Written(spec);
    std::copy(data.begin(), data.end(), bytes.end() - static_cast<std::ptrdiff_t>(data.size()));
    return bytes;
}

TEST(Loader, SampleValuesAreWidenedAndDeltaDecoded) {
    struct Case {
        Bytes data;
        bool sixteenBit;
        std::vector<int16_t> frames;
    };
    // Stored values are deltas added up in the sample's own width with wraparound, then 8-bit ones
    // are multiplied by 256: 100 then 100 gives 200, which wraps to -56 and loads as -14336; in 16
    // bits 0x8000 plus 0x8000 wraps to 0.
    const Case cases[] = {
        {{0x80}, false, {-32768}},
        {{0x7F}, false, {32512}},
        {{100, 100}, false, {25600, -14336}},  // 200 wraps to -56
        {{1, 0xFF, 0xFF}, false, {256, 0, -256}},
        {{0x10, 0x00, 0xFF, 0xFF}, true, {16, 15}},
        {{0xFF, 0x7F, 0x01, 0x00}, true, {32767, -32768}},
        {{0x00, 0x80, 0x00, 0x80}, true, {-32768, 0}},
    };
    for (const Case& c : cases) {
        ModulePtr module = Load(WithSampleBytes(c.data, c.sixteenBit));
        ASSERT_TRUE(module);
        const Sample& s = *module->instruments[0].samples[0];
        ASSERT_EQ(s.length, c.frames.size());
        for (size_t k = 0; k < c.frames.size(); ++k) EXPECT_EQ(s.data[k], c.frames[k]) << k;
        // With no loop, at least eight zero frames follow the data.
        for (size_t k = c.frames.size(); k < c.frames.size() + 8; ++k) EXPECT_EQ(s.data[k], 0) << "headroom " << k;
    }
}

TEST(Loader, GuardFrameRepeatsTheLoopStartOrItsLastFrame) {
    struct Case {
        xmw::LoopType loop;
        uint32_t loopStart, loopLength;
        int16_t guard;
        uint32_t at;
    };
    // Frames a, b, c, d = 10, 20, 30, 40 (x 256 once loaded).
    const Case cases[] = {
        {xmw::FORWARD_LOOP, 1, 2, 20, 3},   // frame 3 replaced by b
        {xmw::PINGPONG_LOOP, 1, 2, 30, 3},  // frame 3 replaced by c
        {xmw::FORWARD_LOOP, 1, 3, 20, 4},   // loop to the end: guard in the headroom
        {xmw::PINGPONG_LOOP, 0, 4, 40, 4},
        {xmw::NO_LOOP, 0, 0, 0, 4},
    };
    for (bool sixteenBit : {false, true}) {
        for (const Case& c : cases) {
            xmw::ModuleSpec spec = Song();
            xmw::SampleSpec sample = Sample8({10, 20, 30, 40}, c.loop, c.loopStart, c.loopLength);
            sample.sixteenBit = sixteenBit;
            spec.instruments = {InstrumentWith({sample})};
            ModulePtr module = Load(Written(spec));
            ASSERT_TRUE(module);
            const Sample& s = *module->instruments[0].samples[0];
            // In 16-bit mode the frames 10 to 40 are stored as they are; 8-bit ones are widened by
            // 256.
            const int scale = sixteenBit ? 1 : 256;
            for (uint32_t k = 0; k < 12; ++k) {
                int16_t want = k < 4 ? static_cast<int16_t>((k + 1) * 10 * scale) : 0;
                if (k == c.at) want = static_cast<int16_t>(c.guard * scale);
                EXPECT_EQ(s.data[k], want) << "frame " << k << " loop " << int(c.loop) << " bits " << sixteenBit;
            }
        }
    }
}

TEST(Loader, SampleOfLengthZeroHasNoData) {
    xmw::ModuleSpec spec = Song();
    // The empty sample has a forward loop set; the second sample checks that the loader reads on
    // correctly after it.
    spec.instruments = {InstrumentWith({Sample8({}, xmw::FORWARD_LOOP, 0, 4), Sample8({7})})};
    ModulePtr module = Load(Written(spec));
    ASSERT_TRUE(module);
    const Sample& s = *module->instruments[0].samples[0];
    // A sample of length 0 gets no buffer, and its loop is dropped.
    EXPECT_EQ(s.data, nullptr);
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(s.loopMode, LOOP_NONE);
    EXPECT_EQ(s.loopLength, 0u);
    EXPECT_EQ(module->instruments[0].samples[1]->data[0], 7 * 256);
}

// ---- The sample-load callback ----

struct CallbackCall {
    // The arguments of one callback call, with the stream position and whether the buffer was all
    // zero when the call came.
    int32_t byteCount, bits, instrument, slot;
    int64_t streamPosition;
    bool zeroFilled;
};
// Shared by the callback tests, so each test clears it before loading.
std::vector<CallbackCall> callbackCalls;

// Records its arguments and fills the buffer with 1, 2, 3, ... in the sample's width, so the test
// can tell whether the loader changes these values afterwards.
void SupplyPlainValues(void* buffer, int32_t byteCount, int32_t bits, int32_t instrument, int32_t slot) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    const int32_t frames = bits == 16 ? byteCount / 2 : byteCount;
    bool zero = true;
    // Reads 2 x frames + 16 bytes, so this relies on the loader passing a buffer at least that
    // large, and it checks that the whole buffer arrives zeroed.
    for (int32_t k = 0; k < 2 * frames + 16; ++k) zero = zero && bytes[k] == 0;
    // The stream log gives the stream position at the moment of the call.
    callbackCalls.push_back({byteCount, bits, instrument, slot, xmt::TestStreamLog().position, zero});
    // Values 1, 2, 3, ... in the sample's own width, little-endian for 16-bit.
    for (int32_t k = 0; k < frames; ++k) {
        if (bits == 16) {
            bytes[2 * k] = static_cast<uint8_t>(k + 1);
            bytes[2 * k + 1] = 0;
        } else {
            bytes[k] = static_cast<uint8_t>(k + 1);
        }
    }
}

TEST(Loader, SampleLoadCallbackSuppliesPlainValuesAndTheStreamPassesOverTheBytes) {
    xmw::ModuleSpec spec = Song();
    // The instruments hold two samples, none, a zero-length sample followed by a 2-frame one, and
    // one sample, which gives calls for instruments 0, 0, 2 and 3.
    spec.instruments = {InstrumentWith({Sample8({9, 9, 9}, xmw::FORWARD_LOOP, 0, 2), Sample16({9, 9})}),
                        xmw::InstrumentSpec{},
                        InstrumentWith({Sample8({}), Sample8({9, 9})}),
                        InstrumentWith({Sample8({11, 12, 13})})};
    const Bytes bytes = Written(spec);
    const xmt::RawXm raw = Raw(bytes);
    callbackCalls.clear();
    // LoadWithFaults with no faults loads through the test stream, whose log records the position
    // for the callback.
    ModulePtr module(xmt::LoadWithFaults(bytes, {}, SupplyPlainValues));
    ASSERT_TRUE(module);
    EXPECT_EQ(module->sampleLoadCallback, &SupplyPlainValues);

    ASSERT_EQ(callbackCalls.size(), 4u) << "a sample of length 0 gets no call";
    // Each expected call is byte count, bits, instrument, slot, an unused position, and a zeroed
    // buffer; the 16-bit sample of 2 frames reports 4 bytes.
    const CallbackCall expected[] = {{3, 8, 0, 0, 0, true}, {4, 16, 0, 1, 0, true}, {2, 8, 2, 1, 0, true}, {3, 8, 3, 0, 0, true}};
    const size_t dataOffsets[] = {raw.instruments[0].samples[0].dataOffset, raw.instruments[0].samples[1].dataOffset,
                                  raw.instruments[2].samples[1].dataOffset, raw.instruments[3].samples[0].dataOffset};
    for (size_t n = 0; n < 4; ++n) {
        EXPECT_EQ(callbackCalls[n].byteCount, expected[n].byteCount) << n;
        EXPECT_EQ(callbackCalls[n].bits, expected[n].bits) << n;
        EXPECT_EQ(callbackCalls[n].instrument, expected[n].instrument) << n;
        EXPECT_EQ(callbackCalls[n].slot, expected[n].slot) << n;
        EXPECT_TRUE(callbackCalls[n].zeroFilled) << n;
        // Called after all of the instrument's sample headers, with the stream at the sample's bytes.
        EXPECT_EQ(callbackCalls[n].streamPosition, static_cast<int64_t>(dataOffsets[n])) << n;
    }

    // Not delta-resolved: 1, 2, 3 stay 1, 2, 3 (x 256 for 8-bit); the guard frame is still written.
    const Sample& eight = *module->instruments[0].samples[0];
    // Callback values are widened like file data, 1 and 2 becoming 256 and 512.
    EXPECT_EQ(eight.data[0], 256);
    EXPECT_EQ(eight.data[1], 512);
    // The loop runs from 0 with length 2, so frame 2 gets a copy of frame 0.
    EXPECT_EQ(eight.data[2], 256) << "guard frame repeats the loop start";
    const Sample& sixteen = *module->instruments[0].samples[1];
    EXPECT_EQ(sixteen.data[0], 1);
    EXPECT_EQ(sixteen.data[1], 2);
    // Frame 2 is 3 x 256 = 768; had the deltas been added up it would be 6 x 256.
    EXPECT_EQ(module->instruments[3].samples[0]->data[2], 768);
    // The stream is closed once, after the callbacks.
    EXPECT_EQ(xmt::TestStreamLog().closes, 1);
}

TEST(Loader, SampleLoadCallbackStillNeedsTheBytesInTheFile) {
    xmw::ModuleSpec spec = Song();
    spec.instruments = {InstrumentWith({Sample8({9, 9, 9})})};
    Bytes bytes = Written(spec);
    // Removing the last byte leaves the sample one byte short.
    bytes.pop_back();
    callbackCalls.clear();
    EXPECT_FALSE(ModulePtr(xmt::LoadWithFaults(bytes, {}, SupplyPlainValues)));
    // The load fails before any callback, so the file must hold every sample byte even when the
    // callback supplies the values.
    EXPECT_TRUE(callbackCalls.empty());
}

// ---- Unloading and the stream around the load ----

TEST(Loader, ModuleFreeOfNullReturnsFalse) { EXPECT_FALSE(ModuleFree(nullptr)); }

TEST(Loader, ModuleFreeReturnsTrue) {
    // Freed by hand rather than through ModulePtr, so the return value of ModuleFree can be
    // checked.
    Module* module = LoadModuleFromBytes(Written(RichSong()));
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(ModuleFree(module));
}

// Stream callbacks that do nothing; opening always gives null.
void* RefuseOpen(const void*) { return nullptr; }
void NoClose(void*) {}
int32_t NoRead(void*, int32_t, void*) { return 0; }
void NoSeek(void*, int32_t, int8_t) {}
int32_t NoTell(void*) { return 0; }

TEST(Loader, StreamThatCannotBeOpenedGivesNull) {
    SetStreamCallbacks(RefuseOpen, NoClose, NoRead, NoSeek, NoTell);
    // A stream that cannot be opened gives no module, and neither do null callbacks.
    EXPECT_EQ(ModuleLoad(nullptr, nullptr), nullptr);
    SetStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(ModuleLoad(nullptr, nullptr), nullptr);
}

TEST(Loader, StreamIsClosedWhateverTheResult) {
    const Bytes good = Written(Song());
    Bytes bad = good;
    bad[0] = 'X';
    // The good file and one with its first byte changed; the log is checked after each load, so
    // each LoadWithFaults call starts a new log.
    for (const Bytes* bytes : {&good, static_cast<const Bytes*>(&bad)}) {
        ModulePtr module(xmt::LoadWithFaults(*bytes, {}));
        // Only the good file gives a module, yet each load opens the stream once and closes it
        // once.
        EXPECT_EQ(module != nullptr, bytes == &good);
        EXPECT_EQ(xmt::TestStreamLog().opens, 1);
        EXPECT_EQ(xmt::TestStreamLog().closes, 1);
    }
}

// ---- Files that break the format ----

using Mutation = std::function<void(Bytes&)>;

// A label for the failure message and the change made to a good file.
struct BadCase {
    const char* what;
    Mutation mutate;
};

// A small song with two patterns and two instruments, the last byte of the file a sample byte.
xmw::ModuleSpec BaseSong() {
    // Pattern 0 has a note at row 1, channel 1, and pattern 1 is a copy of it, both in the orders.
    xmw::ModuleSpec spec = Song(2, 4);
    xmw::At(spec.patterns[0], 1, 1, 2) = {40, 1, 0, 0, 0};
    spec.patterns.push_back(spec.patterns[0]);
    spec.orders = {0, 1};
    // Instrument 1 has a 4-frame sample with a forward loop over frames 1 and 2 and a two-point
    // volume envelope; instrument 0 is empty.
    xmw::InstrumentSpec ins = InstrumentWith({Sample8({1, 2, 3, 4}, xmw::FORWARD_LOOP, 1, 2)});
    ins.volumeEnvelope = {{{0, 64}, {4, 0}}, 0, 0, 1, 0x01};
    spec.instruments = {xmw::InstrumentSpec{}, ins};
    return spec;
}

// Looks up instrument i's start in the file through the test's own reader.
size_t InstrumentOffset(const Bytes& bytes, int i) { return Raw(bytes).instruments[i].offset; }

TEST(Loader, RefusesWhatTheRecordsCannotHold) {
    // Each case puts one header field outside what the loader accepts: channels at 64 here 68,
    // song length at 64, pattern count at 70, instrument count at 72, BPM at 78, rows in the
    // pattern header, and the sample count 27 bytes into an instrument. BPM values of 0x8000 and
    // above count as negative.
    const BadCase cases[] = {
        {"channel count 0", [](Bytes& b) { PutU16(b, 68, 0); }},
        {"channel count 33", [](Bytes& b) { PutU16(b, 68, 33); }},
        {"channel count 65535", [](Bytes& b) { PutU16(b, 68, 0xFFFF); }},
        {"song length 0", [](Bytes& b) { PutU16(b, 64, 0); }},
        {"song length 257", [](Bytes& b) { PutU16(b, 64, 257); }},
        {"pattern count 257", [](Bytes& b) { PutU16(b, 70, 257); }},
        {"instrument count 129", [](Bytes& b) { PutU16(b, 72, 129); }},
        {"default BPM 0", [](Bytes& b) { PutU16(b, 78, 0); }},
        {"default BPM 32768 (negative)", [](Bytes& b) { PutU16(b, 78, 0x8000); }},
        {"default BPM 65535 (negative)", [](Bytes& b) { PutU16(b, 78, 0xFFFF); }},
        {"rows 0", [](Bytes& b) { PutU16(b, FIRST_PATTERN + 5, 0); }},
        {"rows 257", [](Bytes& b) { PutU16(b, FIRST_PATTERN + 5, 257); }},
        {"17 samples", [](Bytes& b) { PutU16(b, InstrumentOffset(b, 1) + 27, 17); }},
        {"65535 samples", [](Bytes& b) { PutU16(b, InstrumentOffset(b, 1) + 27, 0xFFFF); }},
    };
    const Bytes good = Written(BaseSong());
    // The unchanged file must load, so each failure comes from its one change.
    ASSERT_TRUE(Load(good));
    for (const BadCase& c : cases) {
        Bytes bad = good;
        c.mutate(bad);
        EXPECT_FALSE(Load(bad)) << c.what;
    }
}

TEST(Loader, RefusesSizesThatPointBackwardsOrPastTheEnd) {
    // The header size at 60 points to the first pattern: 19 would place it over the header's own
    // fields, and sizes past the file's end are refused. An empty instrument needs a header of at
    // least 29 bytes; a sample length of 5 exceeds the 4 data bytes in the file.
    const BadCase cases[] = {
        {"header size 19: patterns inside the header fields", [](Bytes& b) { PutU32(b, 60, 19); }},
        {"header size 0", [](Bytes& b) { PutU32(b, 60, 0); }},
        {"header size to the end of the file", [](Bytes& b) { PutU32(b, 60, static_cast<uint32_t>(b.size() - 60 + 1)); }},
        {"header size 0xFFFFFFFF", [](Bytes& b) { PutU32(b, 60, 0xFFFFFFFF); }},
        {"empty instrument header size 28", [](Bytes& b) { PutU32(b, InstrumentOffset(b, 0), 28); }},
        {"empty instrument header size 0", [](Bytes& b) { PutU32(b, InstrumentOffset(b, 0), 0); }},
        {"instrument header size 240", [](Bytes& b) { PutU32(b, InstrumentOffset(b, 1), 240); }},
        {"instrument header size past the end", [](Bytes& b) { PutU32(b, InstrumentOffset(b, 1), 0x7FFFFFFF); }},
        {"instrument header size 0xFFFFFFFF", [](Bytes& b) { PutU32(b, InstrumentOffset(b, 0), 0xFFFFFFFF); }},
        {"sample length past the end",
         [](Bytes& b) { PutU32(b, Raw(b).instruments[1].samples[0].headerOffset, 5); }},
        {"sample length 0xFFFFFFFF",
         [](Bytes& b) { PutU32(b, Raw(b).instruments[1].samples[0].headerOffset, 0xFFFFFFFF); }},
        {"more cells than bytes left",
         [](Bytes& b) {
             // 32 channels by 256 rows are valid counts, but the file holds far fewer cell bytes
             // than that.
             PutU16(b, 68, 32);
             PutU16(b, FIRST_PATTERN + 5, 256);
         }},
        {"more instruments than bytes left", [](Bytes& b) { PutU16(b, 72, 128); }},
        {"more patterns than bytes left", [](Bytes& b) { PutU16(b, 70, 256); }},
    };
    const Bytes good = Written(BaseSong());
    for (const BadCase& c : cases) {
        Bytes bad = good;
        c.mutate(bad);
        EXPECT_FALSE(Load(bad)) << c.what;
    }
}

// The classic reading refuses a file cut anywhere; the library's options are tested apart.
TEST(Loader, EveryTruncationFails) {
    const Bytes good = Written(BaseSong());
    ASSERT_TRUE(Load(good));
    // Every prefix shorter than the whole file, the empty one included, must fail.
    for (size_t size = 0; size < good.size(); ++size) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(Load(cut)) << "cut to " << size << " of " << good.size() << " bytes";
    }
}

TEST(Loader, BytesAfterTheLastSampleAreIgnored) {
    Bytes bytes = Written(BaseSong());
    const ModulePtr exact = Load(bytes);
    // 100 extra bytes after the last sample must change nothing in the loaded song.
    bytes.insert(bytes.end(), 100, 0xAB);
    const ModulePtr longer = Load(bytes);
    EXPECT_TRUE(xmt::SameSongData(exact.get(), longer.get()));
}

TEST(Loader, TellsTheOriginalTrackerFromLaterOnesWritingItsName) {
    // Later trackers save under the original's name but leave signs the original never writes: a zero
    // in the song name together with cleared reserved sample bytes, an empty instrument with a full
    // header and no sample-header size, or a chunk of their own behind the samples.
    constexpr const char* ORIGINAL = "FastTracker v2.00";
    // Each case is written with the given tracker name, song name, reserved byte of the first
    // sample, sample-header size of the empty instrument, and bytes added after the samples.
    struct Case {
        const char* what;
        const char* tracker;
        std::string name;
        uint8_t reserved;
        uint32_t emptySampleHeaderSize;
        Bytes trailer;
        bool original;
    };
    // The name holds zero bytes after "song"; alone it does not count against the original
    // tracker, only together with a cleared reserved byte.
    const std::string zeroPadded("song\0\0\0", 7);
    // Only the exact original name can pass; an empty instrument with sample-header size 0 or a
    // known chunk after the samples marks a later tracker, while unknown bytes or a chunk name cut
    // short do not.
    const Case cases[] = {
        {"no signs", ORIGINAL, "song", 0, 40, {}, true},
        {"another tracker's name", "OpenMPT 1.31", "song", 9, 40, {}, false},
        {"the name with one more word", "FastTracker v2.00 x", "song", 9, 40, {}, false},
        {"zero-padded name, reserved bytes cleared", ORIGINAL, zeroPadded, 0, 40, {}, false},
        {"zero-padded name, reserved bytes left", ORIGINAL, zeroPadded, 12, 40, {}, true},
        {"bare empty instrument", ORIGINAL, "song", 12, 0, {}, false},
        {"song text behind the samples", ORIGINAL, "song", 12, 40, {'t', 'e', 'x', 't', 1, 0, 0, 0, 'x'}, false},
        {"instrument extensions", ORIGINAL, "song", 12, 40, {'X', 'T', 'P', 'M'}, false},
        {"plugin settings", ORIGINAL, "song", 12, 40, {'F', 'X', '0', '0', 0, 0, 0, 0}, false},
        {"unknown bytes behind the samples", ORIGINAL, "song", 12, 40, {'a', 'b', 'c', 'd', 0}, true},
        {"a chunk name cut short", ORIGINAL, "song", 12, 40, {'t', 'e', 'x'}, true},
    };
    for (const Case& c : cases) {
        xmw::ModuleSpec spec = Song();
        spec.tracker = c.tracker;
        spec.name = c.name;
        spec.instruments = {InstrumentWith({Sample8({1, 2, 3})}), xmw::InstrumentSpec{}};
        spec.instruments[0].samples[0].reserved = c.reserved;
        spec.instruments[1].sampleHeaderSize = c.emptySampleHeaderSize;
        Bytes bytes = Written(spec);
        bytes.insert(bytes.end(), c.trailer.begin(), c.trailer.end());
        const ModulePtr module = Load(bytes);
        ASSERT_TRUE(module) << c.what;
        // The tracker name is copied into the module as written in the file.
        EXPECT_STREQ(module->tracker, c.tracker) << c.what;
        EXPECT_EQ(module->originalTracker, c.original) << c.what;
    }
}

// The loaded records of the first spec must equal those of the second, which spells out the repair.
void ExpectRepairedAs(const xmw::ModuleSpec& faulty, const xmw::ModuleSpec& repaired, const char* what) {
    // Both files are written and loaded the same way, so any difference in the loaded records
    // comes from the faulty field.
    const ModulePtr a = Load(Written(faulty));
    const ModulePtr b = Load(Written(repaired));
    ASSERT_TRUE(a) << what;
    ASSERT_TRUE(b) << what;
    EXPECT_TRUE(xmt::SameSongData(a.get(), b.get())) << what;
}

TEST(Loader, RestartPositionOutsideTheSongRestartsFromTheTop) {
    // Restart positions from the song length of 2 upward, including values with the top bit set,
    // must load as an unmodified BaseSong does.
    for (uint16_t restart : {2, 3, 255, 0x8000, 0xFFFF}) {
        xmw::ModuleSpec faulty = BaseSong();
        faulty.restartPosition = restart;
        ExpectRepairedAs(faulty, BaseSong(), "restart");
    }
    xmw::ModuleSpec inside = BaseSong();
    inside.restartPosition = 1;
    // Position 1 lies inside the two-entry song and is kept.
    EXPECT_EQ(Load(Written(inside))->restartPosition, 1);
}

xmw::ModuleSpec WithEnvelope(const xmw::EnvelopeSpec& envelope) {
    xmw::ModuleSpec spec = BaseSong();
    // The same envelope goes into volume and pan, so both are repaired the same way.
    spec.instruments[1].volumeEnvelope = envelope;
    spec.instruments[1].panEnvelope = envelope;
    return spec;
}

TEST(Loader, EnvelopesAreKeptInsideTheirPoints) {
    using Points = std::vector<std::pair<uint16_t, uint16_t>>;
    const Points three = {{0, 10}, {5, 20}, {9, 30}};
    Points twelve, thirteen;
    // Thirteen points with rising ticks, one more than the loader keeps.
    for (uint16_t k = 0; k < 13; ++k) thirteen.push_back({static_cast<uint16_t>(k * 4), static_cast<uint16_t>(k)});
    twelve.assign(thirteen.begin(), thirteen.begin() + 12);
    struct Case {
        const char* what;
        xmw::EnvelopeSpec faulty, repaired;
    };
    // A 13th point is dropped, values above 64 are held at 64, and a tick below its predecessor is
    // raised to it. A sustain point past the last point clears flag 0x02, and a loop start or end
    // past the points, or an end before its start, clears 0x04; the indexes themselves and flag
    // 0x01 are kept.
    const Case cases[] = {
        {"13 points", {thirteen, 0, 0, 0, 0x01}, {twelve, 0, 0, 0, 0x01}},
        {"value above 64", {{{0, 65}, {5, 1000}, {9, 64}}, 0, 0, 0, 0x01}, {{{0, 64}, {5, 64}, {9, 64}}, 0, 0, 0, 0x01}},
        {"tick behind its predecessor", {{{0, 10}, {5, 20}, {3, 30}}, 0, 0, 0, 0x01}, {{{0, 10}, {5, 20}, {5, 30}}, 0, 0, 0, 0x01}},
        {"sustain past the points", {three, 3, 0, 1, 0x03}, {three, 3, 0, 1, 0x01}},
        {"loop start past the points", {three, 0, 3, 3, 0x05}, {three, 0, 3, 3, 0x01}},
        {"loop end past the points", {three, 0, 1, 5, 0x05}, {three, 0, 1, 5, 0x01}},
        {"loop end before loop start", {three, 0, 2, 1, 0x05}, {three, 0, 2, 1, 0x01}},
        {"sustain and loop past the points", {three, 200, 200, 255, 0x07}, {three, 200, 200, 255, 0x01}},
    };
    for (const Case& c : cases) ExpectRepairedAs(WithEnvelope(c.faulty), WithEnvelope(c.repaired), c.what);

    // Well-formed envelopes keep every value, including points past the count and flags as stored.
    const xmw::EnvelopeSpec good = {three, 2, 0, 2, 0x07};
    ModulePtr module = Load(Written(WithEnvelope(good)));
    ASSERT_TRUE(module);
    EXPECT_EQ(module->instruments[1].volumeEnvelopeFlags, 0x07);
    EXPECT_EQ(module->instruments[1].volumeSustainPoint, 2);
    EXPECT_EQ(module->instruments[1].volumeLoopEnd, 2);
}

xmw::ModuleSpec WithSample(const xmw::SampleSpec& sample) {
    xmw::ModuleSpec spec = BaseSong();
    // Replaces the looped sample of instrument 1.
    spec.instruments[1].samples = {sample};
    return spec;
}

TEST(Loader, LoopsAreKeptInsideTheSample) {
    const std::vector<int16_t> frames = {10, 20, 30, 40, 50};
    struct Case {
        const char* what;
        xmw::SampleSpec faulty, repaired;
    };
    // A loop starting at or past the last frame is dropped; a loop running past the end is cut to
    // end there: start 2 with length 10 on 5 frames becomes length 3.
    const Case cases[] = {
        {"loop start at the end", Sample8(frames, xmw::FORWARD_LOOP, 5, 2), Sample8(frames)},
        {"loop start far past the end", Sample8(frames, xmw::PINGPONG_LOOP, 0x7FFFFFFF, 2), Sample8(frames)},
        {"loop past the end", Sample8(frames, xmw::FORWARD_LOOP, 2, 10), Sample8(frames, xmw::FORWARD_LOOP, 2, 3)},
        {"ping-pong loop past the end", Sample8(frames, xmw::PINGPONG_LOOP, 1, 0x7FFFFFFF),
         Sample8(frames, xmw::PINGPONG_LOOP, 1, 4)},
        {"16-bit loop past the end", Sample16(frames, xmw::FORWARD_LOOP, 3, 3), Sample16(frames, xmw::FORWARD_LOOP, 3, 2)},
    };
    for (const Case& c : cases) ExpectRepairedAs(WithSample(c.faulty), WithSample(c.repaired), c.what);

    // The guard frame follows the repaired loop: a forward loop cut at the end repeats its start behind it.
    ModulePtr module = Load(Written(WithSample(Sample8(frames, xmw::FORWARD_LOOP, 2, 10))));
    ASSERT_TRUE(module);
    EXPECT_EQ(module->instruments[1].samples[0]->data[5], 30 * 256);
}

TEST(Loader, SampleVolumeAbove64IsHeldAt64) {
    // Any volume above 64 loads the same as 64.
    for (uint8_t volume : {65, 128, 255}) {
        xmw::SampleSpec faulty = Sample8({1, 2});
        faulty.volume = volume;
        xmw::SampleSpec repaired = faulty;
        repaired.volume = 64;
        ExpectRepairedAs(WithSample(faulty), WithSample(repaired), "volume");
    }
}

// ---- Stream faults: every read, tell and seek the loader makes ----

TEST(Loader, AnyShortReadFailedTellOrMissedSeekFailsTheLoad) {
    const Bytes bytes = Written(RichSong());
    // A clean load first counts every read, tell and seek the loader makes on this file.
    ModulePtr clean(xmt::LoadWithFaults(bytes, {}));
    ASSERT_TRUE(clean);
    const xmt::StreamLog calls = xmt::TestStreamLog();
    // Checks that the counts are large enough for the loops below to cover many calls.
    ASSERT_GT(calls.reads, 50);
    ASSERT_GT(calls.tells, 10);
    ASSERT_GT(calls.seeks, 10);
    // Making any one read short, any tell fail, or any seek miss must fail the load; after a short
    // read the stream is still closed once.
    for (int k = 0; k < calls.reads; ++k) {
        xmt::StreamFaults faults;
        faults.shortReadAt = k;
        EXPECT_FALSE(ModulePtr(xmt::LoadWithFaults(bytes, faults))) << "short read " << k;
        EXPECT_EQ(xmt::TestStreamLog().closes, 1);
    }
    for (int k = 0; k < calls.tells; ++k) {
        xmt::StreamFaults faults;
        faults.failTellAt = k;
        EXPECT_FALSE(ModulePtr(xmt::LoadWithFaults(bytes, faults))) << "failed tell " << k;
    }
    for (int k = 0; k < calls.seeks; ++k) {
        xmt::StreamFaults faults;
        faults.missSeekAt = k;
        EXPECT_FALSE(ModulePtr(xmt::LoadWithFaults(bytes, faults))) << "missed seek " << k;
    }
}

}  // namespace
