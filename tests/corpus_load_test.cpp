// Every real XM file of the shared corpus either loads or is refused, as listed here with the reason.
// Each file that loads is compared with independent readings of its bytes: the test's own XM reader,
// the corpus manifest, and, for one song, offsets read by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "classic/classic.h"
#include "loader/loader.h"
#include "tests/support/corpus.h"
#include "tests/support/module_compare.h"
#include "tests/support/raw_match.h"
#include "tests/support/xm_reader.h"
#include "tools/support/byte_stream.h"

namespace {

// The files the classic reading refuses. Every other file must load.
const std::map<std::string, std::string> REFUSED = {
    {"libxmp-tests/f_load_xm_invalid_instsize.xm", "ends inside its instrument header"},
    {"libxmp-tests/f_load_xm_invalid_pattern_length.xm", "a pattern header length of 2^31: the bytes after 9 are no pattern"},
    {"libxmp-tests/f_load_xm_orders_mismatch.xm", "ends inside the order table"},
    {"libxmp-tests/f_load_xm_zero_samples.xm", "song length 0 and no channels"},
    {"libxmp-tests/f_play_xm_bad_instrument.xm", "ends inside an instrument"},
    {"libxmp-tests/format_xm_pattrunc.xm", "packed data shorter than its rows: the cells run on past the end"},
    {"libxmp-tests/m_JUHO_-_Ihana_paiva.xm", "truncated: ends inside instrument 12 of 31"},
    {"libxmp-tests/m_ZALZA_-_Tekilla_groove.xm", "truncated: ends inside instrument 24 of 80"},
    {"libxmp-tests/m_MRHPx-HBTN_LUCiFER.xm", "compressed samples: the next instrument reads as 34987 samples"},
    {"libxmp-tests/m_dontyou.xm", "format version 0x0102: its first pattern reads as 14368 rows"},
    {"libxmp-tests/m_grass_near_the_house.xm", "an instrument with 23 samples"},
    {"openmpt-tests/pathead.xm", "a pattern header of 272 bytes, taken as 9: the cells are read from the header"},
};

// The files the library's reading refuses: damage both established players also refuse, or a
// reading of its own. The rest of the classic list loads as those players load it.
const std::map<std::string, std::string> LIBRARY_REFUSED = {
    {"libxmp-tests/f_load_xm_invalid_instsize.xm", "an instrument header size of 2^32 - 113"},
    {"libxmp-tests/f_load_xm_invalid_pattern_length.xm", "a pattern header length of 2^31: the bytes after 9 are no pattern"},
    {"libxmp-tests/f_load_xm_orders_mismatch.xm", "ends inside the order table"},
    {"libxmp-tests/f_load_xm_zero_samples.xm", "song length 0 and no channels"},
};

// The four manifest columns checked against a loaded module. A field that is not a number reads as
// 0, because std::atoi returns 0 for it.
struct ManifestRow {
    int channels = 0, patterns = 0, instruments = 0, songLength = 0;
};

// Builds a map from the first manifest column to its row. Lines with fewer than ten tab-separated
// fields are skipped, and a repeated file name keeps its last row. If the manifest cannot be
// opened, the map is empty, and the final count check of the first test then fails for any loaded
// file.
std::map<std::string, ManifestRow> ReadManifest() {
    std::map<std::string, ManifestRow> rows;
    std::ifstream in(xmt::CorpusPath("MANIFEST.tsv"));
    std::string line;
    // Discards the header line, so it is never taken for a file.
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t')) fields.push_back(field);
        // Columns 0 to 9 are read below, so a shorter line would index past the vector.
        if (fields.size() < 10) continue;
        // file, size, source, license, version, tracker, channels, patterns, instruments, song_length, ...
        rows[fields[0]] = {std::atoi(fields[6].c_str()), std::atoi(fields[7].c_str()), std::atoi(fields[8].c_str()),
                           std::atoi(fields[9].c_str())};
    }
    return rows;
}

// Loads each corpus file with the default reading. A module must come back exactly when the file
// is missing from REFUSED. Each loaded module is checked against the test's own reader and against
// the manifest. The counts at the end then tie both lists to the corpus contents.
TEST(Corpus, EveryFileLoadsOrIsRefusedAsListed) {
    XMT_SKIP_WITHOUT_CORPUS();
    const std::vector<std::string> names = xmt::CorpusXmFiles();
    // A floor on the file count, so that an almost empty corpus directory cannot pass with nothing
    // checked.
    ASSERT_GE(names.size(), 150u) << "XM files in " << xmt::CorpusDir();
    const std::map<std::string, ManifestRow> manifest = ReadManifest();
    int loaded = 0, comparedWithReader = 0, comparedWithManifest = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = xmt::ReadFileBytes(xmt::CorpusPath(name));
        ASSERT_FALSE(bytes.empty());
        // Passing the bytes alone gives the classic reading; the second test passes
        // LIBRARY_LOAD_OPTIONS instead.
        Module* module = LoadModuleFromBytes(bytes);
        const bool refused = REFUSED.count(name) != 0;
        // The failure message gives the listed reason when a listed file loaded anyway, and
        // "refused" when an unlisted file did not load.
        EXPECT_EQ(module == nullptr, refused) << (refused ? "listed as refused: " + REFUSED.at(name) : "refused");
        if (module == nullptr) continue;
        ++loaded;

        xmt::RawXm raw;
        // ReadXm may decline a file. Such a file is then checked only against the manifest, and
        // the bound below allows up to five of them.
        if (xmt::ReadXm(bytes, &raw)) {
            EXPECT_TRUE(xmt::MatchesRawXm(module, raw));
            ++comparedWithReader;
        }
        const auto row = manifest.find(name);
        if (row != manifest.end()) {
            EXPECT_EQ(module->channelCount, row->second.channels);
            EXPECT_EQ(module->songLength, row->second.songLength);
            EXPECT_EQ(module->instrumentCount, row->second.instruments);
            // Only a lower bound on patterns, so the module may hold more patterns than the
            // manifest lists.
            EXPECT_GE(module->patternCount, row->second.patterns);
            ++comparedWithManifest;
        }
        // ModuleFree reports success as a bool, and a loaded module must free cleanly.
        EXPECT_TRUE(ModuleFree(module));
    }
    // Each REFUSED entry must name a file that exists, so an entry for a removed or renamed file
    // fails here.
    for (const auto& [name, reason] : REFUSED)
        EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end()) << "listed but absent: " << name;
    // Together with the check above, every file either loaded or is listed. For example, 160 files
    // with 12 listed must give 148 loads.
    EXPECT_EQ(loaded + static_cast<int>(REFUSED.size()), static_cast<int>(names.size()));
    // Allows at most five loaded files that the independent reader declined.
    EXPECT_GE(comparedWithReader, loaded - 5) << "nearly every loaded file is read independently";
    // Every loaded file must have a manifest row.
    EXPECT_EQ(comparedWithManifest, loaded);
}

// Under the library's options every file loads but the few listed, and every file the classic reading
// loads reads to the same song.
TEST(Corpus, TheLibraryLoadsWhatTheClassicReadingLoadsAndMore) {
    XMT_SKIP_WITHOUT_CORPUS();
    const std::vector<std::string> names = xmt::CorpusXmFiles();
    ASSERT_GE(names.size(), 150u) << "XM files in " << xmt::CorpusDir();
    int loaded = 0, same = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = xmt::ReadFileBytes(xmt::CorpusPath(name));
        LoadError error = LOAD_OK;
        // The error output is filled but not checked; only whether a module came back matters
        // here.
        Module* module = LoadModuleFromBytes(bytes, nullptr, &error, LIBRARY_LOAD_OPTIONS);
        const bool refused = LIBRARY_REFUSED.count(name) != 0;
        EXPECT_EQ(module == nullptr, refused) << (refused ? "listed as refused: " + LIBRARY_REFUSED.at(name) : "refused");
        if (module == nullptr) continue;
        ++loaded;
        // The same bytes are loaded again with the classic reading, so the two results can be
        // compared song against song.
        Module* classic = LoadModuleFromBytes(bytes);
        if (classic != nullptr) {
            EXPECT_TRUE(xmt::SameSongData(module, classic));
            ++same;
        }
        UnloadModule(classic);
        UnloadModule(module);
    }
    // Each library refusal must also be a classic refusal, so the library's list is a subset of
    // REFUSED.
    for (const auto& [name, reason] : LIBRARY_REFUSED) EXPECT_EQ(REFUSED.count(name), 1u) << name;
    EXPECT_EQ(loaded + static_cast<int>(LIBRARY_REFUSED.size()), static_cast<int>(names.size()));
    // Because library refusals are a subset of classic ones, every file the classic reading loads
    // was also loaded above and compared. For example, 160 files with 12 in REFUSED must give 148
    // comparisons.
    EXPECT_EQ(same + static_cast<int>(REFUSED.size()), static_cast<int>(names.size()));
}

// One real song, read here by offsets straight from the bytes.
TEST(Corpus, ARealSongMatchesItsBytesReadByHand) {
    XMT_SKIP_WITHOUT_CORPUS();
    const std::vector<uint8_t> b = xmt::ReadFileBytes(xmt::CorpusPath("debian/bomberclone-data__mario_is_a_weenie.xm"));
    ASSERT_FALSE(b.empty());
    Module* module = LoadModuleFromBytes(b);
    ASSERT_NE(module, nullptr);
    // Little-endian 16-bit read: bytes 0x10, 0x00 give 16.
    auto u16 = [&](size_t at) { return b[at] | (b[at + 1] << 8); };
    // Joins two 16-bit halves, low half first, into a 32-bit value.
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | (u16(at + 2) << 16)); };

    // Header fields at fixed offsets: song length 64, restart 66, channels 68, pattern count 70,
    // instruments 72, flags 74, speed 76, BPM 78.
    EXPECT_EQ(module->songLength, u16(64));
    EXPECT_EQ(module->restartPosition, u16(66));
    EXPECT_EQ(module->channelCount, u16(68));
    EXPECT_EQ(module->instrumentCount, u16(72));
    EXPECT_EQ(module->flags, u16(74));
    EXPECT_EQ(module->defaultSpeed, u16(76));
    EXPECT_EQ(module->defaultBpm, u16(78));
    // All 256 order bytes from offset 80 are compared, including those past the song length.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(module->orderTable[i], b[80 + i]) << i;

    // First pattern: its rows and every cell of its first two rows.
    size_t at = 60 + u32(60);
    // The header size at 60 counts from offset 60. A size of 276 therefore puts the first pattern
    // at 336, just after the order table.
    const int channels = u16(68);
    // Pattern header: length u32 at +0, row count u16 at +5, packed data size u16 at +7.
    EXPECT_EQ(module->patterns[0].rows, u16(at + 5));
    // Cells are taken to start 9 bytes into the pattern, whatever the header's length field says.
    size_t cell = at + 9;
    // Two rows' worth of cells, indexed row by row as the module stores them.
    for (int c = 0; c < 2 * channels; ++c) {
        uint8_t fields[5] = {};
        const uint8_t first = b[cell++];
        // With the high bit set, bits 0 to 4 say which of note, instrument, volume, effect and
        // parameter follow. For example, 0x83 brings a note and an instrument and leaves the rest
        // zero. Without the high bit, the byte is the note and four bytes follow.
        if (first & 0x80) {
            for (int bit = 0; bit < 5; ++bit)
                if (first & (1 << bit)) fields[bit] = b[cell++];
        } else {
            fields[0] = first;
            for (int k = 1; k < 5; ++k) fields[k] = b[cell++];
        }
        const NoteCell& got = module->patterns[0].cells[c];
        // A note of 97, the XM key-off, is expected in the module as 255.
        EXPECT_EQ(got.note, fields[0] == 97 ? 255 : fields[0]) << c;
        EXPECT_EQ(got.instrument, fields[1]) << c;
        EXPECT_EQ(got.volume, fields[2]) << c;
        EXPECT_EQ(got.effect, fields[3]) << c;
        EXPECT_EQ(got.param, fields[4]) << c;
    }

    // First instrument: skip all patterns, then its header, then the first frames of its first sample.
    for (int p = 0; p < u16(70); ++p) at += u32(at) + u16(at + 7);
    ASSERT_GT(u16(at + 27), 0) << "the first instrument has samples";
    // The sample headers, 40 bytes each, follow the instrument header; its length is at +0 and the
    // sample count at +27. Sample data comes after all of them.
    const size_t sampleHeader = at + u32(at);
    const int sampleCount = u16(at + 27);
    size_t data = sampleHeader + 40 * static_cast<size_t>(sampleCount);
    const Sample& sample = *module->instruments[0].samples[0];
    // Bit 0x10 of the type byte marks 16-bit data, which this decoding does not handle.
    ASSERT_EQ(b[sampleHeader + 14] & 0x10, 0) << "an 8-bit sample";
    // Sample header: length at +0, default volume at +12.
    EXPECT_EQ(sample.length, u32(sampleHeader));
    EXPECT_EQ(sample.defaultVolume, b[sampleHeader + 12]);
    // The stored fadeout is doubled and wrapped to 16 bits: 0x8000 becomes 0x10000 and then 0.
    EXPECT_EQ(module->instruments[0].fadeout, (u16(at + 239) * 2) & 0xFFFF);
    int8_t value = 0;
    // Compares at most the first 64 frames.
    for (uint32_t k = 0; k < std::min<uint32_t>(sample.length, 64); ++k) {
        // 8-bit data is delta coded, with each byte added to the running value and the sum
        // wrapping in int8. For example, bytes 10 and 250 give 10, then 4. The module holds the
        // result scaled by 256.
        value = static_cast<int8_t>(value + static_cast<int8_t>(b[data + k]));
        // For a looped sample, nothing from index loopStart + loopLength onward is compared.
        if (sample.loopMode != LOOP_NONE && k == sample.loopStart + sample.loopLength) break;  // guard frame
        EXPECT_EQ(sample.data[k], value * 256) << k;
    }
    ModuleFree(module);
}

}  // namespace
