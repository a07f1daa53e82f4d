// The XM writer: its bytes read back by an independent reader, and a few encodings checked byte by byte.
#include <gtest/gtest.h>

#include "tests/support/xm_reader.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

using xmt::GetU16;
using xmt::GetU32;

// Three channels, two patterns with identical cells (one packed, one plain), an order list that
// reuses pattern 0, and two instruments. The first has an 8-bit forward-loop sample and a 16-bit
// ping-pong sample; the second has none.
xmw::ModuleSpec TwoPatternSong() {
    xmw::ModuleSpec spec;
    spec.name = "writer test";
    spec.channels = 3;
    spec.speed = 5;
    spec.bpm = 140;
    spec.restartPosition = 1;
    spec.orders = {0, 1, 0};
    xmw::PatternSpec packed;
    packed.rows = 4;
    xmw::At(packed, 0, 0, 3) = {49, 1, 0x40, 0x0F, 0x03};  // every field set: stored plain
    xmw::At(packed, 1, 1, 3) = {97, 0, 0, 0, 0};           // key-off only
    xmw::At(packed, 2, 2, 3) = {0, 2, 0, 0x0A, 0x0F};
    // All five fields set again, so this cell is also expected plain; note 110 is below 128, so no
    // mask is needed.
    xmw::At(packed, 3, 0, 3) = {110, 1, 1, 1, 1};
    xmw::PatternSpec plain = packed;
    // A copy of the packed cells, written at five bytes per cell. Both patterns must read back as
    // the same cells.
    plain.packed = false;
    plain.rows = 4;
    spec.patterns = {packed, plain};

    xmw::InstrumentSpec ins;
    ins.name = "lead";
    ins.noteSampleMap.fill(1);
    // Note 0 uses sample 0 and every other note sample 1, so both ends of the map can be checked.
    ins.noteSampleMap[0] = 0;
    // Points, then sustain, loop start, loop end and flags, as InstrumentHeaderFields expects:
    // sustain 1, loop 0 to 1, flags 7.
    ins.volumeEnvelope = {{{0, 64}, {10, 32}, {20, 0}}, 1, 0, 1, 0x07};
    ins.panEnvelope = {{{0, 32}, {5, 40}}, 0, 0, 0, 0x01};
    ins.vibratoType = 1;
    ins.vibratoSweep = 2;
    ins.vibratoDepth = 3;
    ins.vibratoRate = 4;
    ins.fadeout = 0x1234;
    xmw::SampleSpec eight;
    // Includes both 8-bit extremes and a step of -200, which wraps when stored as a delta.
    eight.frames = {0, 100, -100, 127, -128, 5};
    eight.loop = xmw::FORWARD_LOOP;
    eight.loopStart = 1;
    eight.loopLength = 3;
    eight.volume = 48;
    eight.finetune = -16;
    eight.pan = 200;
    eight.relativeNote = -12;
    xmw::SampleSpec sixteen;
    // The step from 1000 to -32768 overflows 16 bits when stored as a delta.
    sixteen.frames = {1000, -32768, 32767, 0};
    sixteen.sixteenBit = true;
    sixteen.loop = xmw::PINGPONG_LOOP;
    sixteen.loopStart = 2;
    sixteen.loopLength = 2;
    ins.samples = {eight, sixteen};
    spec.instruments = {ins, xmw::InstrumentSpec{}};
    return spec;
}

TEST(Writer, HeaderFieldsAndOrderTable) {
    const xmw::ModuleSpec spec = TwoPatternSong();
    const std::vector<uint8_t> bytes = xmw::WriteXm(spec);
    xmt::RawXm xm;
    std::string reason;
    ASSERT_TRUE(xmt::ReadXm(bytes, &xm, &reason)) << reason;
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 17), "Extended Module: ");
    // The name is padded with spaces to 20 bytes, and byte 37 right after it must be 0x1A.
    EXPECT_EQ(xm.name, "writer test         ");
    EXPECT_EQ(bytes[37], 0x1A);
    EXPECT_EQ(xm.tracker, "xmsolo writer       ");
    EXPECT_EQ(xm.version, 0x0104);
    // 276 bytes from offset 60 cover the fixed fields and the order table, so patterns start at
    // 336.
    EXPECT_EQ(xm.headerSize, 276u);
    EXPECT_EQ(xm.songLength, 3);
    EXPECT_EQ(xm.restartPosition, 1);
    EXPECT_EQ(xm.channels, 3);
    EXPECT_EQ(xm.patternCount, 2);
    EXPECT_EQ(xm.instrumentCount, 2);
    EXPECT_EQ(xm.flags, 1);
    EXPECT_EQ(xm.speed, 5);
    EXPECT_EQ(xm.bpm, 140);
    EXPECT_EQ(xm.orders[0], 0);
    EXPECT_EQ(xm.orders[1], 1);
    EXPECT_EQ(xm.orders[2], 0);
    for (size_t i = 3; i < 256; ++i) EXPECT_EQ(xm.orders[i], 0) << i;
    EXPECT_EQ(xm.patterns[0].offset, 336u);
    // The reader ended exactly at the last byte, so the writer adds nothing after the last
    // instrument.
    EXPECT_EQ(xm.end, bytes.size());
}

TEST(Writer, HeaderSizeMovesThePatterns) {
    // The default size, a larger one with padding, and 21, just above the reader's minimum of 20.
    // With 21, patterns start at 81, inside where the order table would lie.
    for (uint32_t headerSize : {276u, 300u, 21u}) {
        xmw::ModuleSpec spec;
        spec.channels = 1;
        spec.headerSize = headerSize;
        spec.orders = {0};
        spec.patterns.resize(1);
        spec.patterns[0].rows = 256;  // enough cell bytes behind a short header to fill the order table
        const std::vector<uint8_t> bytes = xmw::WriteXm(spec);
        xmt::RawXm xm;
        std::string reason;
        ASSERT_TRUE(xmt::ReadXm(bytes, &xm, &reason)) << headerSize << ": " << reason;
        EXPECT_EQ(xm.patterns[0].offset, 60u + headerSize);
        EXPECT_EQ(xm.patterns[0].rows, 256);
        // Only when the header is longer than 276 is byte 336 padding and not pattern data.
        if (headerSize > 276) {
            EXPECT_EQ(bytes[336], 0) << "padding is zero";
        }
    }
}

TEST(Writer, PackedAndPlainCellsHoldTheSameValues) {
    const xmw::ModuleSpec spec = TwoPatternSong();
    const std::vector<uint8_t> bytes = xmw::WriteXm(spec);
    xmt::RawXm xm;
    ASSERT_TRUE(xmt::ReadXm(bytes, &xm));
    // 4 rows by 3 channels.
    ASSERT_EQ(xm.patterns[0].cells.size(), 12u);
    ASSERT_EQ(xm.patterns[1].cells.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        const xmw::Cell& want = spec.patterns[0].cells[i];
        for (const xmt::RawPattern& pattern : xm.patterns) {
            const xmt::RawCell& got = pattern.cells[i];
            EXPECT_EQ(got.note, want.note) << i;
            EXPECT_EQ(got.instrument, want.instrument) << i;
            EXPECT_EQ(got.volume, want.volume) << i;
            EXPECT_EQ(got.effect, want.effect) << i;
            EXPECT_EQ(got.param, want.param) << i;
        }
    }
    // 12 cells at 5 bytes each.
    EXPECT_EQ(xm.patterns[1].packedSize, 60) << "plain cells are five bytes each";
}

TEST(Writer, PackedCellEncodings) {
    struct Case {
        xmw::Cell cell;
        std::vector<uint8_t> bytes;
    };
    // An empty cell is the bare mask 0x80. Each single field adds its bit (note 0x01, instrument
    // 0x02, volume 0x04, effect 0x08, param 0x10) and its byte, so note, effect and param give
    // 0x99. A full cell is stored plain unless its note has the top bit set: 130 would read as a
    // mask, so it takes mask 0x9F.
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, {0x80}},
        {{49, 0, 0, 0, 0}, {0x81, 49}},
        {{0, 3, 0, 0, 0}, {0x82, 3}},
        {{0, 0, 0x20, 0, 0}, {0x84, 0x20}},
        {{0, 0, 0, 0x0C, 0}, {0x88, 0x0C}},
        {{0, 0, 0, 0, 0x33}, {0x90, 0x33}},
        {{97, 0, 0, 0x0F, 0x06}, {0x99, 97, 0x0F, 0x06}},
        {{12, 1, 0x10, 0x01, 0x02}, {12, 1, 0x10, 0x01, 0x02}},
        {{130, 1, 0x10, 0x01, 0x02}, {0x9F, 130, 1, 0x10, 0x01, 0x02}},
    };
    for (const Case& c : cases) {
        xmw::ModuleSpec spec;
        spec.channels = 1;
        spec.orders = {0};
        spec.patterns.resize(1);
        spec.patterns[0].rows = 1;
        xmw::At(spec.patterns[0], 0, 0, 1) = c.cell;
        const std::vector<uint8_t> bytes = xmw::WriteXm(spec);
        // The first pattern header starts at 336 and its packed size is at 336 + 7. Cell data
        // starts at 345 and, with no instruments, runs to the end of the image.
        ASSERT_EQ(GetU16(bytes, 336 + 7), c.bytes.size());
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 345, bytes.end()), c.bytes) << int(c.cell.note);
    }
}

TEST(Writer, PatternWithoutDataHasSizeZeroAndNoBytes) {
    xmw::ModuleSpec spec;
    spec.channels = 2;
    spec.orders = {0};
    spec.patterns.resize(1);
    spec.patterns[0].rows = 32;
    spec.patterns[0].noData = true;
    xmw::At(spec.patterns[0], 0, 0, 2).note = 49;  // ignored: no data is written
    const std::vector<uint8_t> bytes = xmw::WriteXm(spec);
    // Only the module header and one 9-byte pattern header.
    ASSERT_EQ(bytes.size(), 336u + 9u);
    EXPECT_EQ(GetU32(bytes, 336), 9u);
    // The packing byte is 0, the 32 rows are at 341 and the packed size of 0 is at 343.
    EXPECT_EQ(bytes[340], 0);
    EXPECT_EQ(GetU16(bytes, 341), 32);
    EXPECT_EQ(GetU16(bytes, 343), 0);
}

TEST(Writer, ShortCellArraysArePaddedWithEmptyCells) {
    xmw::ModuleSpec spec;
    spec.channels = 4;
    spec.orders = {0};
    spec.patterns.resize(1);
    spec.patterns[0].rows = 8;  // no cells given at all
    const std::vector<uint8_t> bytes = xmw::WriteXm(spec);
    // 8 rows by 4 channels give 32 empty cells, each the one-byte mask 0x80.
    EXPECT_EQ(GetU16(bytes, 336 + 7), 32);
    for (size_t i = 345; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0x80);
}

TEST(Writer, InstrumentHeaderFields) {
    const xmw::ModuleSpec spec = TwoPatternSong();
    const std::vector<uint8_t> bytes = xmw::WriteXm(spec);
    xmt::RawXm xm;
    ASSERT_TRUE(xmt::ReadXm(bytes, &xm));
    const xmt::RawInstrument& ins = xm.instruments[0];
    // The 241 bytes of fields plus 22 reserved bytes, which are checked as zero below.
    EXPECT_EQ(ins.headerSize, 263u);
    EXPECT_EQ(ins.sampleCount, 2);
    EXPECT_EQ(ins.sampleHeaderSize, 40u);
    EXPECT_EQ(std::string(bytes.begin() + ins.offset + 4, bytes.begin() + ins.offset + 8), "lead");
    // Byte 26 follows the 22-byte name field that starts at 4.
    EXPECT_EQ(bytes[ins.offset + 26], 0) << "type";
    EXPECT_EQ(ins.noteSampleMap[0], 0);
    EXPECT_EQ(ins.noteSampleMap[95], 1);
    const uint16_t volumePoints[] = {0, 64, 10, 32, 20, 0};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(ins.volume.points[i], volumePoints[i]);
    for (size_t i = 6; i < 24; ++i) EXPECT_EQ(ins.volume.points[i], 0);
    EXPECT_EQ(ins.pan.points[2], 5);
    EXPECT_EQ(ins.pan.points[3], 40);
    EXPECT_EQ(ins.volume.count, 3);
    EXPECT_EQ(ins.pan.count, 2);
    EXPECT_EQ(ins.volume.sustain, 1);
    EXPECT_EQ(ins.volume.loopStart, 0);
    EXPECT_EQ(ins.volume.loopEnd, 1);
    EXPECT_EQ(ins.volume.flags, 7);
    EXPECT_EQ(ins.pan.flags, 1);
    EXPECT_EQ(ins.vibratoType, 1);
    EXPECT_EQ(ins.vibratoSweep, 2);
    EXPECT_EQ(ins.vibratoDepth, 3);
    EXPECT_EQ(ins.vibratoRate, 4);
    EXPECT_EQ(ins.fadeout, 0x1234);
    for (size_t i = 241; i < 263; ++i) EXPECT_EQ(bytes[ins.offset + i], 0) << "reserved byte " << i;

    // An instrument without samples still has a whole 263-byte header, with a sample count of 0.
    const xmt::RawInstrument& empty = xm.instruments[1];
    EXPECT_EQ(empty.headerSize, 263u);
    EXPECT_EQ(empty.sampleCount, 0);
    // This header is the last thing in the image, so nothing follows the 263 bytes.
    EXPECT_EQ(empty.offset + 263, bytes.size());
}

TEST(Writer, SampleHeadersCountBytesAndDataIsStoredAsDeltas) {
    const xmw::ModuleSpec spec = TwoPatternSong();
    const std::vector<uint8_t> bytes = xmw::WriteXm(spec);
    xmt::RawXm xm;
    ASSERT_TRUE(xmt::ReadXm(bytes, &xm));
    const xmt::RawSample& eight = xm.instruments[0].samples[0];
    // 6 frames of 8-bit data make 6 bytes.
    EXPECT_EQ(eight.length, 6u);
    EXPECT_EQ(eight.loopStart, 1u);
    EXPECT_EQ(eight.loopLength, 3u);
    // 0x01 is the forward loop with 8-bit data.
    EXPECT_EQ(eight.type, 0x01);
    EXPECT_EQ(eight.volume, 48);
    EXPECT_EQ(eight.finetune, -16);
    EXPECT_EQ(eight.pan, 200);
    EXPECT_EQ(eight.relativeNote, -12);
    EXPECT_EQ(eight.values, (std::vector<int16_t>{0, 100, -100, 127, -128, 5}));
    // 0, 100, -100 stored as 0, 100, 56 (-200 wrapped to a byte).
    EXPECT_EQ(bytes[eight.dataOffset + 1], 100);
    EXPECT_EQ(bytes[eight.dataOffset + 2], 56);

    const xmt::RawSample& sixteen = xm.instruments[0].samples[1];
    // 4 frames of 2 bytes. Loop start 2 and length 2, given in frames, become 4 and 4 bytes.
    EXPECT_EQ(sixteen.length, 8u) << "16-bit lengths are in bytes";
    EXPECT_EQ(sixteen.loopStart, 4u);
    EXPECT_EQ(sixteen.loopLength, 4u);
    // 0x10 for 16-bit data plus 0x02 for the ping-pong loop.
    EXPECT_EQ(sixteen.type, 0x12);
    EXPECT_EQ(sixteen.values, (std::vector<int16_t>{1000, -32768, 32767, 0}));
    EXPECT_EQ(sixteen.dataOffset, eight.dataOffset + 6) << "data of all samples follows all headers";
    EXPECT_EQ(GetU16(bytes, sixteen.dataOffset), 1000);
    // The second delta is -32768 - 1000 = -33768, which wraps to 31768 in 16 bits.
    EXPECT_EQ(GetU16(bytes, sixteen.dataOffset + 2), static_cast<uint16_t>(-32768 - 1000));
}

TEST(Writer, SameSpecGivesSameBytes) {
    // Two specs built separately must give identical bytes, so the output depends on nothing but
    // the spec.
    EXPECT_EQ(xmw::WriteXm(TwoPatternSong()), xmw::WriteXm(TwoPatternSong()));
}

// Row 1, channel 2 of 3 channels is expected at cell 1 * 3 + 2 = 5. Four rows of 3 need 12 cells,
// and the second call must not shrink or reset them.
TEST(Writer, AtGrowsTheCellArray) {
    xmw::PatternSpec pattern;
    pattern.rows = 4;
    xmw::At(pattern, 1, 2, 3).note = 5;
    EXPECT_EQ(pattern.cells.size(), 12u);
    EXPECT_EQ(pattern.cells[5].note, 5);
    xmw::At(pattern, 0, 0, 3).note = 7;
    EXPECT_EQ(pattern.cells.size(), 12u);
    EXPECT_EQ(pattern.cells[0].note, 7);
    EXPECT_EQ(pattern.cells[5].note, 5);
}

}  // namespace
