// What the loader allocates: never more than the file's bytes justify, all of it released again, and a
// clean refusal when any one allocation fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic/classic.h"
#include "loader/loader.h"
#include "tests/loader_heap/counting_heap.h"
#include "tests/support/corpus.h"
#include "tests/support/xm_reader.h"
#include "tools/support/byte_stream.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bound the loader keeps: at most BYTES_PER_FILE_BYTE bytes allocated per byte of the file plus
// FIXED_BYTES, whatever the file declares.
//  - The largest allocation per file byte is a stored pattern without cell data: its 9-byte header makes
//    up to 256 rows x 32 channels x 5 bytes = 40960 bytes of empty cells, 4551.2 bytes per header byte.
//    Stored cells take 5 bytes per file byte at most, sample frames (with the 8-bit scratch copy and the
//    headroom) about 4 per byte, instruments about 15 per header byte.
//  - Without any file bytes: the module record, the pattern table (256 records) and up to 256 patterns
//    that the order list names but the file lacks, 64 rows x 32 channels x 5 bytes each: under 3 MiB.
constexpr int64_t BYTES_PER_FILE_BYTE = 4552;
constexpr int64_t FIXED_BYTES = 3 << 20;

int64_t Bound(const Bytes& file) { return BYTES_PER_FILE_BYTE * static_cast<int64_t>(file.size()) + FIXED_BYTES; }

// Loads with fresh counts; returns the module (or null) and leaves the counts of that load.
Module* CountedLoad(const Bytes& bytes, int64_t failAt = -1) {
    ResetHeapCounts(failAt);
    return LoadModuleFromBytes(bytes);
}

xmw::ModuleSpec RichSong() {
    xmw::ModuleSpec spec;
    spec.channels = 3;
    spec.orders = {0, 1, 2, 5};  // patterns 3..5 are not stored
    xmw::PatternSpec packed;
    packed.rows = 4;
    xmw::At(packed, 0, 0, 3) = {49, 2, 0x40, 0, 0};
    xmw::At(packed, 3, 2, 3) = {97, 0, 0, 0x0F, 3};
    xmw::PatternSpec plain = packed;
    plain.packed = false;
    xmw::PatternSpec empty;
    empty.rows = 2;
    empty.noData = true;
    spec.patterns = {packed, plain, empty};
    xmw::InstrumentSpec ins;
    xmw::SampleSpec eight;
    eight.frames = {0, 10, -20, 30, -40, 50};
    eight.loop = xmw::FORWARD_LOOP;
    eight.loopStart = 1;
    eight.loopLength = 3;
    xmw::SampleSpec sixteen;
    sixteen.sixteenBit = true;
    sixteen.frames = {1000, -2000, 3000};
    xmw::SampleSpec silent;
    ins.samples = {eight, sixteen, silent};
    ins.volumeEnvelope.points = {{0, 64}, {10, 0}};
    ins.volumeEnvelope.flags = 1;
    spec.instruments = {xmw::InstrumentSpec{}, ins, ins};
    return spec;
}

TEST(LoaderHeap, EverythingIsReleasedAfterUse) {
    const int64_t before = CurrentHeapCounts().liveBlocks;
    Module* module = CountedLoad(xmw::WriteXm(RichSong()));
    ASSERT_NE(module, nullptr);
    EXPECT_GT(CurrentHeapCounts().allocations, 10);
    ModuleFree(module);
    EXPECT_EQ(CurrentHeapCounts().liveBlocks, before);
    EXPECT_EQ(CurrentHeapCounts().liveBytes, 0);
}

void ExpectEveryFailedAllocationGivesNull(const Bytes& bytes) {
    ASSERT_FALSE(bytes.empty());
    Module* clean = CountedLoad(bytes);
    ASSERT_NE(clean, nullptr);
    const int64_t allocations = CurrentHeapCounts().allocations;
    ModuleFree(clean);
    for (int64_t k = 0; k < allocations; ++k) {
        EXPECT_EQ(CountedLoad(bytes, k), nullptr) << "allocation " << k << " of " << allocations;
        EXPECT_EQ(CurrentHeapCounts().liveBlocks, 0) << "allocation " << k;
        EXPECT_EQ(CurrentHeapCounts().liveBytes, 0) << "allocation " << k;
    }
}

// A writer-made song, then a real one with a ping-pong loop and 8- and 16-bit samples.
TEST(LoaderHeap, AnyFailedAllocationGivesNullAndKeepsNothing) {
    ExpectEveryFailedAllocationGivesNull(xmw::WriteXm(RichSong()));
    XMT_SKIP_WITHOUT_CORPUS();
    ExpectEveryFailedAllocationGivesNull(xmt::ReadFileBytes(xmt::CorpusPath("openmpt-tests/BidiPrecision.xm")));
}

// The two ways a small file asks for the most memory.
TEST(LoaderHeap, WorstCaseFilesStayWithinTheBound) {
    xmw::ModuleSpec manyEmpty;  // 256 stored patterns without data, each 256 rows of 32 channels
    manyEmpty.channels = 32;
    manyEmpty.orders = {0};
    xmw::PatternSpec pattern;
    pattern.rows = 256;
    pattern.noData = true;
    manyEmpty.patterns.assign(256, pattern);

    xmw::ModuleSpec allMissing;  // an order list naming 256 patterns, none of them stored
    allMissing.channels = 32;
    for (int p = 0; p < 256; ++p) allMissing.orders.push_back(static_cast<uint8_t>(p));

    for (const xmw::ModuleSpec* spec : {&manyEmpty, &allMissing}) {
        const Bytes bytes = xmw::WriteXm(*spec);
        Module* module = CountedLoad(bytes);
        ASSERT_NE(module, nullptr);
        EXPECT_LE(CurrentHeapCounts().peakBytes, Bound(bytes)) << bytes.size() << "-byte file";
        // These really are the worst cases: each takes most of what the bound allows for it.
        EXPECT_GT(CurrentHeapCounts().peakBytes, Bound(bytes) / 2);
        ModuleFree(module);
    }
}

// A few hundred bytes that declare far more than they hold are refused before the memory is taken.
TEST(LoaderHeap, DeclaredSizesBeyondTheFileAllocateNothingLarge) {
    xmw::ModuleSpec spec;
    spec.channels = 2;
    spec.orders = {0};
    spec.patterns.resize(1);
    spec.patterns[0].rows = 1;
    xmw::InstrumentSpec ins;
    xmw::SampleSpec sample;
    sample.frames = {1, 2, 3};
    ins.samples = {sample};
    spec.instruments = {ins};
    const Bytes good = xmw::WriteXm(spec);
    xmt::RawXm raw;
    ASSERT_TRUE(xmt::ReadXm(good, &raw));
    const size_t sampleHeader = raw.instruments[0].samples[0].headerOffset;

    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        bool wide;
    };
    const Case cases[] = {
        {"sample of 2^31 bytes", sampleHeader, 0x7FFFFFFF, true},
        {"sample of 2^32 - 1 bytes", sampleHeader, 0xFFFFFFFF, true},
        {"16 samples", raw.instruments[0].offset + 27, 16, false},
        {"128 instruments", 72, 128, false},
        {"256 patterns", 70, 256, false},
        {"256 rows of 32 channels with cell data", 68, 32, false},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        if (c.wide)
            xmt::PutU32(bad, c.offset, c.value);
        else
            xmt::PutU16(bad, c.offset, static_cast<uint16_t>(c.value));
        if (std::string(c.what).find("rows") != std::string::npos) xmt::PutU16(bad, 336 + 5, 256);
        EXPECT_EQ(CountedLoad(bad), nullptr) << c.what;
        EXPECT_LT(CurrentHeapCounts().peakBytes, 16 << 10) << c.what;
        EXPECT_EQ(CurrentHeapCounts().liveBlocks, 0) << c.what;
    }
}

TEST(LoaderHeap, EveryCorpusFileStaysWithinTheBound) {
    XMT_SKIP_WITHOUT_CORPUS();
    int files = 0;
    for (const std::string& name : xmt::CorpusXmFiles()) {
        const Bytes bytes = xmt::ReadFileBytes(xmt::CorpusPath(name));
        Module* module = CountedLoad(bytes);
        EXPECT_LE(CurrentHeapCounts().peakBytes, Bound(bytes)) << name;
        ModuleFree(module);
        EXPECT_EQ(CurrentHeapCounts().liveBlocks, 0) << name;
        ++files;
    }
    EXPECT_GE(files, 150);
}

}  // namespace
