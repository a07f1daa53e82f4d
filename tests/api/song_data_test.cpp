// The song as the public header shows it: pattern cells, order list, names, and what a cut file lacks,
// against what the XM writer wrote.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "include/xmsolo/xmsolo.h"
#include "tests/support/corpus.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

// Deleter for PlayerPtr, so every player opened here is closed with xmsolo_close when its pointer
// leaves scope.
struct Closer {
    void operator()(xmsolo_player* p) const { xmsolo_close(p); }
};
using PlayerPtr = std::unique_ptr<xmsolo_player, Closer>;

// Opens at the default rate; error may stay null when the caller doesn't need it, and a failed
// open yields an empty PlayerPtr that tests check with ASSERT_TRUE.
PlayerPtr Open(const std::vector<uint8_t>& bytes, xmsolo_error* error = nullptr) {
    return PlayerPtr(xmsolo_open_memory(bytes.data(), bytes.size(), XMSOLO_DEFAULT_RATE, error));
}

// Three patterns of different lengths whose cells cover every field's range, three instruments with
// named samples (one with none), and an order list that repeats and skips patterns.
xmw::ModuleSpec DataSong() {
    xmw::ModuleSpec spec;
    spec.name = "data song";
    spec.tracker = "Some Tracker 1.2";
    spec.channels = 5;
    spec.orders = {2, 0, 0, 1, 2};
    // Pattern lengths differ so the per-pattern row count and the out-of-range row check both have
    // something to catch.
    const int rows[] = {7, 64, 256};
    for (int p = 0; p < 3; ++p) {
        xmw::PatternSpec pattern;
        pattern.rows = rows[p];
        // Pattern 1 is written unpacked and the others packed, so both cell encodings are read
        // back.
        pattern.packed = p != 1;
        for (int row = 0; row < rows[p]; ++row)
            for (int ch = 0; ch < spec.channels; ++ch) {
                // k drives every field, and p * 31 shifts each pattern's sequence; k % 3 == 0
                // leaves an empty cell. Example: pattern 0, row 0, channel 1 gives k = 1, so note
                // 1, instrument 1, volume 0x10 + 5 = 0x15, effect 1, parameter 37.
                const int k = row * spec.channels + ch + p * 31;
                xmw::Cell cell;
                if (k % 3 != 0) {
                    cell.note = static_cast<uint8_t>(k % 98);  // 0 .. 97 (key-off)
                    cell.instrument = static_cast<uint8_t>(k % 4);
                    // Volume is either 0 or 0x10 + (0 .. 0xEF), which spans 0x10 .. 0xFF.
                    cell.volume = static_cast<uint8_t>(k % 7 == 0 ? 0 : 0x10 + (k * 5) % 0xF0);
                    cell.effect = static_cast<uint8_t>(k % 0x24);
                    // k * 37 is narrowed to uint8_t, so the parameter is that product modulo 256.
                    cell.param = static_cast<uint8_t>(k * 37);
                }
                xmw::At(pattern, row, ch, spec.channels) = cell;
            }
        spec.patterns.push_back(pattern);
    }
    for (int i = 0; i < 3; ++i) {
        xmw::InstrumentSpec ins;
        ins.name = "instrument " + std::to_string(i);
        // Instrument 0 gets 3 samples, instrument 1 none and instrument 2 five (3 + i).
        for (int j = 0; j < (i == 1 ? 0 : 3 + i); ++j) {
            xmw::SampleSpec sample;
            sample.frames.assign(200, static_cast<int16_t>(10 * j));
            // Sample 0 of each instrument has an empty name; the others carry trailing spaces that
            // the reader is expected to trim.
            sample.name = j == 0 ? "" : "sample " + std::to_string(i) + "." + std::to_string(j) + "   ";
            ins.samples.push_back(sample);
        }
        spec.instruments.push_back(ins);
    }
    // This name has no trailing spaces, so trimming leaves it unchanged.
    spec.instruments[2].samples[1].name = "22 characters, all on";  // the whole field
    return spec;
}

TEST(SongData, CellsOrdersAndNamesAreWhatTheWriterWrote) {
    const xmw::ModuleSpec spec = DataSong();
    PlayerPtr p = Open(xmw::WriteXm(spec));
    ASSERT_TRUE(p);
    xmsolo_song_info info;
    ASSERT_EQ(xmsolo_get_song_info(p.get(), &info), XMSOLO_OK);
    EXPECT_STREQ(info.tracker, "Some Tracker 1.2");
    EXPECT_EQ(info.truncated, 0);
    EXPECT_EQ(info.missing_instruments, 0);
    EXPECT_EQ(info.missing_samples, 0);
    ASSERT_EQ(info.patterns, 3);

    // Filled with -7 so entries past the five orders can be seen to stay untouched.
    std::vector<int32_t> orders(8, -7);
    EXPECT_EQ(xmsolo_get_order_list(p.get(), orders.data(), 8), 5);
    EXPECT_EQ(orders, (std::vector<int32_t>{2, 0, 0, 1, 2, -7, -7, -7}));
    // The return value is the full order count whatever the capacity, so a null buffer with
    // capacity 0 works as a size query.
    EXPECT_EQ(xmsolo_get_order_list(p.get(), orders.data(), 2), 5);
    EXPECT_EQ(xmsolo_get_order_list(p.get(), nullptr, 0), 5);

    for (int pat = 0; pat < 3; ++pat) {
        const xmw::PatternSpec& written = spec.patterns[static_cast<size_t>(pat)];
        ASSERT_EQ(xmsolo_pattern_rows(p.get(), pat), written.rows);
        // Counts mismatching cells, so a bad pattern reports once instead of once per cell.
        int differing = 0;
        for (int row = 0; row < written.rows; ++row)
            for (int ch = 0; ch < spec.channels; ++ch) {
                const xmw::Cell& want = written.cells[static_cast<size_t>(row * spec.channels + ch)];
                xmsolo_pattern_cell cell;
                ASSERT_EQ(xmsolo_get_pattern_cell(p.get(), pat, row, ch, &cell), XMSOLO_OK);
                differing += cell.note != want.note || cell.instrument != want.instrument ||
                             cell.volume != want.volume || cell.effect != want.effect || cell.parameter != want.param;
            }
        EXPECT_EQ(differing, 0) << "pattern " << pat;
    }
    for (int i = 0; i < 3; ++i) {
        const xmw::InstrumentSpec& ins = spec.instruments[static_cast<size_t>(i)];
        // Instrument 1 must report 0 samples, matching its empty list.
        ASSERT_EQ(xmsolo_sample_count(p.get(), i), static_cast<int32_t>(ins.samples.size()));
        for (size_t j = 0; j < ins.samples.size(); ++j) {
            std::string want = ins.samples[j].name;
            // For an empty name find_last_not_of returns npos, and npos + 1 wraps to 0, so the
            // whole string is erased and stays empty.
            want.erase(want.find_last_not_of(' ') + 1);
            const char* name = xmsolo_sample_name(p.get(), i, static_cast<int32_t>(j));
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name, want);
        }
        // An index one past the last sample gives null rather than a name.
        EXPECT_EQ(xmsolo_sample_name(p.get(), i, static_cast<int32_t>(ins.samples.size())), nullptr);
    }

    // Out of range, everywhere.
    xmsolo_pattern_cell cell;
    // Each index is one past its range: pattern 3 of 0 .. 2, row 7 of a 7-row pattern, channel 5
    // of 5.
    EXPECT_EQ(xmsolo_get_pattern_cell(p.get(), 3, 0, 0, &cell), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_get_pattern_cell(p.get(), 0, 7, 0, &cell), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_get_pattern_cell(p.get(), 0, 0, 5, &cell), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_get_pattern_cell(p.get(), 0, -1, 0, &cell), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_get_pattern_cell(p.get(), 0, 0, 0, nullptr), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_get_pattern_cell(nullptr, 0, 0, 0, &cell), XMSOLO_ERROR_INVALID_ARGUMENT);
    // The count functions signal bad arguments by returning 0, not an error code.
    EXPECT_EQ(xmsolo_pattern_rows(p.get(), -1), 0);
    EXPECT_EQ(xmsolo_pattern_rows(nullptr, 0), 0);
    EXPECT_EQ(xmsolo_sample_count(p.get(), 3), 0);
    EXPECT_EQ(xmsolo_sample_name(p.get(), -1, 0), nullptr);
    EXPECT_EQ(xmsolo_sample_name(nullptr, 0, 0), nullptr);
    EXPECT_EQ(xmsolo_get_order_list(nullptr, orders.data(), 8), 0);
}

// A file cut short opens, and says what it lacks: cut inside the last sample's data, inside the sample
// headers of the second instrument, and just after the patterns.
TEST(SongData, ACutFileCountsWhatItLacks) {
    const std::vector<uint8_t> whole = xmw::WriteXm(DataSong());
    // Sample data: 3 + 0 + 5 samples of 200 bytes each, at the end of the file.
    struct Cut {
        size_t dropped;
        int32_t instruments;
        int32_t samples;
    };
    constexpr size_t INSTRUMENT_HEADER = 263;  // as the writer writes it, also with no samples
    // 263 + 5 * 40 + 5 * 200 = 1463 bytes: the third instrument's header, sample headers and data,
    // the last thing in the file.
    const size_t lastInstrument = INSTRUMENT_HEADER + 40 * 5 + 5 * 200;  // instrument 3: headers and data
    // The last cut drops 1463 + 263 + 600 + 60 = 2386 bytes: the third and second instruments, the
    // first one's 600 bytes of sample data and 60 of its 120 bytes of sample headers.
    const Cut cuts[] = {
        {1, 0, 1},                     // the last sample is short by one byte
        {200, 0, 1},                   // the last sample is gone
        {201, 0, 2},                   // and the one before is short
        {lastInstrument - 10, 1, 0},   // inside the third instrument's header
        {lastInstrument + INSTRUMENT_HEADER + 3 * 200 + 60, 3, 0},  // inside the first one's sample headers
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.dropped);
        ASSERT_LT(cut.dropped, whole.size());
        // The cut keeps the front of the file and drops cut.dropped bytes from the tail.
        const std::vector<uint8_t> bytes(whole.begin(), whole.end() - static_cast<ptrdiff_t>(cut.dropped));
        xmsolo_error error = XMSOLO_ERROR_INVALID_ARGUMENT;
        PlayerPtr p = Open(bytes, &error);
        ASSERT_TRUE(p) << xmsolo_error_text(error);
        xmsolo_song_info info;
        ASSERT_EQ(xmsolo_get_song_info(p.get(), &info), XMSOLO_OK);
        EXPECT_EQ(info.missing_instruments, cut.instruments);
        EXPECT_EQ(info.missing_samples, cut.samples);
        EXPECT_EQ(info.truncated, 1);
    }
}

TEST(SongData, ARealSongCutShortSaysSo) {
    XMT_SKIP_WITHOUT_CORPUS();
    std::ifstream in(xmt::CorpusPath("debian/vodovod__walk.xm"), std::ios::binary);
    const std::vector<uint8_t> whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file must be longer than the 3300-byte prefix, or the cut would keep it whole.
    ASSERT_GT(whole.size(), 3300u);
    xmsolo_song_info info;
    PlayerPtr full = Open(whole);
    ASSERT_TRUE(full);
    ASSERT_EQ(xmsolo_get_song_info(full.get(), &info), XMSOLO_OK);
    EXPECT_EQ(info.truncated, 0);
    PlayerPtr cut = Open(std::vector<uint8_t>(whole.begin(), whole.begin() + 3300));
    ASSERT_TRUE(cut);
    ASSERT_EQ(xmsolo_get_song_info(cut.get(), &info), XMSOLO_OK);
    EXPECT_EQ(info.truncated, 1);
    // Which of the two counts grows depends on where 3300 bytes falls in this file, so only their
    // sum is checked.
    EXPECT_GT(info.missing_instruments + info.missing_samples, 0);
}

}  // namespace
