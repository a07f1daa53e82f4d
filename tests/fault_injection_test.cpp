// Stream faults at every call the loader makes. A read that delivers less than asked, a seek that does
// not move, a tell that fails: each must end the load with a null module, the stream closed once and
// nothing left allocated (checked load by load with the sanitizer allocator's count, and by
// LeakSanitizer at the end of the run).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define XMSOLO_COUNTS_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XMSOLO_COUNTS_ALLOCATIONS 1
#endif
#endif
#if defined(XMSOLO_COUNTS_ALLOCATIONS)
#include <cstddef>
// Declared here because not every compiler ships the allocator interface header.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "classic/classic.h"
#include "loader/loader.h"
#include "loader/stream.h"
#include "tests/support/corpus.h"
#include "tests/support/module_compare.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

enum class Fault {
    NONE,
    SHORT_READ,     // one byte fewer than asked (none when one was asked)
    EMPTY_READ,     // nothing delivered
    FAILED_READ,    // -1, nothing delivered
    STUCK_SEEK,     // the position stays where it was
    TELL_NEGATIVE,  // -1
    TELL_PAST_END,  // a position beyond the end of the data
    TELL_AHEAD,     // one more than the true position
    TELL_BEHIND,    // one less than the true position
};

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::NONE: return "none";
        case Fault::SHORT_READ: return "short read";
        case Fault::EMPTY_READ: return "empty read";
        case Fault::FAILED_READ: return "failed read";
        case Fault::STUCK_SEEK: return "stuck seek";
        case Fault::TELL_NEGATIVE: return "negative tell";
        case Fault::TELL_PAST_END: return "tell past the end";
        case Fault::TELL_AHEAD: return "tell one ahead";
        case Fault::TELL_BEHIND: return "tell one behind";
    }
    return "?";
}

bool IsReadFault(Fault f) { return f == Fault::SHORT_READ || f == Fault::EMPTY_READ || f == Fault::FAILED_READ; }
bool IsTellFault(Fault f) {
    return f == Fault::TELL_NEGATIVE || f == Fault::TELL_PAST_END || f == Fault::TELL_AHEAD || f == Fault::TELL_BEHIND;
}

// A byte buffer behind the five callbacks; the handle is the record itself, passed in as the name.
struct FaultyFile {
    const std::vector<uint8_t>* bytes = nullptr;
    int64_t position = 0;
    Fault fault = Fault::NONE;
    int faultAt = -1;  // index among the calls of the faulted kind
    int opens = 0, closes = 0, reads = 0, seeks = 0, tells = 0;
    bool faultFired = false;
    bool faultWasNoOp = false;  // the stuck seek asked for the position it was already at
};

int64_t SizeOf(const FaultyFile* f) { return static_cast<int64_t>(f->bytes->size()); }

void* FaultyOpen(const void* name) {
    auto* f = static_cast<FaultyFile*>(const_cast<void*>(name));
    ++f->opens;
    f->position = 0;
    return f;
}

void FaultyClose(void* handle) { ++static_cast<FaultyFile*>(handle)->closes; }

int32_t FaultyRead(void* buffer, int32_t count, void* handle) {
    auto* f = static_cast<FaultyFile*>(handle);
    const int call = f->reads++;
    int64_t n = count <= 0 ? 0 : count;
    if (f->position + n > SizeOf(f)) n = SizeOf(f) - f->position;
    if (IsReadFault(f->fault) && call == f->faultAt) {
        f->faultFired = true;
        if (f->fault == Fault::FAILED_READ) return -1;
        n = f->fault == Fault::EMPTY_READ ? 0 : (n > 0 ? n - 1 : 0);
    }
    if (n <= 0) return 0;
    std::memcpy(buffer, f->bytes->data() + f->position, static_cast<size_t>(n));
    f->position += n;
    return static_cast<int32_t>(n);
}

void FaultySeek(void* handle, int32_t offset, int8_t mode) {
    auto* f = static_cast<FaultyFile*>(handle);
    const int call = f->seeks++;
    int64_t target = (mode == 0 ? 0 : mode == 1 ? f->position : SizeOf(f)) + offset;
    if (target < 0) target = 0;
    if (target > SizeOf(f)) target = SizeOf(f);
    if (f->fault == Fault::STUCK_SEEK && call == f->faultAt) {
        f->faultFired = true;
        f->faultWasNoOp = target == f->position;
        return;
    }
    f->position = target;
}

int32_t FaultyTell(void* handle) {
    auto* f = static_cast<FaultyFile*>(handle);
    const int call = f->tells++;
    const auto truth = static_cast<int32_t>(f->position);
    if (!IsTellFault(f->fault) || call != f->faultAt) return truth;
    f->faultFired = true;
    switch (f->fault) {
        case Fault::TELL_NEGATIVE: return -1;
        case Fault::TELL_PAST_END: return static_cast<int32_t>(SizeOf(f) + 1);
        case Fault::TELL_AHEAD: return truth + 1;
        default: return truth - 1;
    }
}

// Bytes the allocator has handed out and not taken back. Only the sanitizer's allocator knows this
// exactly; elsewhere it reads 0 and LeakSanitizer's end-of-run check is the one that counts.
size_t AllocatedBytes() {
#if defined(XMSOLO_COUNTS_ALLOCATIONS)
    return __sanitizer_get_current_allocated_bytes();
#else
    return 0;
#endif
}

struct LoadResult {
    Module* module = nullptr;
    FaultyFile file;
    size_t leftAllocated = 0;  // bytes still allocated after a refused load
};

LoadResult LoadWith(const std::vector<uint8_t>& bytes, Fault fault, int faultAt, SampleLoadCallback callback) {
    LoadResult r;
    r.file.bytes = &bytes;
    r.file.fault = fault;
    r.file.faultAt = faultAt;
    SetStreamCallbacks(FaultyOpen, FaultyClose, FaultyRead, FaultySeek, FaultyTell);
    const size_t before = AllocatedBytes();
    r.module = ModuleLoad(&r.file, callback);
    const size_t after = AllocatedBytes();
    if (r.module == nullptr && after > before) r.leftAllocated = after - before;
    return r;
}

int CallsOfKind(const FaultyFile& f, Fault fault) {
    if (IsReadFault(fault)) return f.reads;
    if (fault == Fault::STUCK_SEEK) return f.seeks;
    return f.tells;
}

// Puts sample bytes into the loader's buffer as a host-side sample source would.
void FillSampleBuffer(void* buffer, int32_t byteCount, int32_t, int32_t, int32_t sampleIndex) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (int32_t k = 0; k < byteCount; ++k) bytes[k] = static_cast<uint8_t>(k * 7 + sampleIndex);
}

// Runs every fault kind at every call index of its kind that a clean load makes.
void CheckEveryCall(const std::vector<uint8_t>& bytes, SampleLoadCallback callback) {
    LoadResult clean = LoadWith(bytes, Fault::NONE, -1, callback);
    ASSERT_NE(clean.module, nullptr) << "the file must load without faults";
    ASSERT_GT(clean.file.reads, 10);
    ASSERT_GT(clean.file.seeks, 2);
    ASSERT_GT(clean.file.tells, 2);

    for (Fault fault : {Fault::SHORT_READ, Fault::EMPTY_READ, Fault::FAILED_READ, Fault::STUCK_SEEK,
                        Fault::TELL_NEGATIVE, Fault::TELL_PAST_END, Fault::TELL_AHEAD, Fault::TELL_BEHIND}) {
        const int calls = CallsOfKind(clean.file, fault);
        int refused = 0;
        for (int k = 0; k < calls; ++k) {
            SCOPED_TRACE(std::string(FaultName(fault)) + " at call " + std::to_string(k) + " of " +
                         std::to_string(calls));
            LoadResult r = LoadWith(bytes, fault, k, callback);
            EXPECT_TRUE(r.file.faultFired);
            EXPECT_EQ(r.file.opens, 1);
            EXPECT_EQ(r.file.closes, 1);
            if (r.module == nullptr) {
                ++refused;
                EXPECT_EQ(r.leftAllocated, 0u);
                continue;
            }
            // A seek that was asked to stay where it was cannot fail; anything else must refuse the file.
            EXPECT_TRUE(fault == Fault::STUCK_SEEK && r.file.faultWasNoOp) << "a faulty stream gave a module";
            EXPECT_TRUE(xmt::SameSongData(r.module, clean.module));
            ModuleFree(r.module);
        }
        EXPECT_GT(refused, 0) << FaultName(fault);
    }
    ModuleFree(clean.module);
}

std::vector<uint8_t> ReadCorpusFile(const std::string& name) {
    std::ifstream in(xmt::CorpusPath(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fixture that reaches every part of the reader: packed and unpacked cells, a pattern without data,
// a pattern the order list names but the file lacks, an instrument without samples, 8- and 16-bit
// samples with both loop kinds, envelopes.
std::vector<uint8_t> WriterFixture() {
    xmw::ModuleSpec spec;
    spec.channels = 3;
    spec.orders = {0, 1, 2, 3};
    xmw::PatternSpec packed;
    packed.rows = 4;
    xmw::At(packed, 0, 0, spec.channels) = xmw::Cell{49, 2, 0x40, 0, 0};
    xmw::At(packed, 1, 1, spec.channels) = xmw::Cell{97, 0, 0, 0, 0};
    xmw::At(packed, 2, 2, spec.channels) = xmw::Cell{0, 0, 0, 15, 3};
    spec.patterns.push_back(packed);
    xmw::PatternSpec unpacked = packed;
    unpacked.packed = false;
    spec.patterns.push_back(unpacked);
    xmw::PatternSpec noData;
    noData.rows = 2;
    noData.noData = true;
    spec.patterns.push_back(noData);

    spec.instruments.push_back(xmw::InstrumentSpec{});
    xmw::InstrumentSpec ins;
    xmw::SampleSpec eight;
    eight.frames = {0, 10, -20, 30, -40, 50, 60, -70};
    eight.loop = xmw::FORWARD_LOOP;
    eight.loopStart = 2;
    eight.loopLength = 4;
    xmw::SampleSpec sixteen;
    sixteen.sixteenBit = true;
    sixteen.frames = {1000, -2000, 3000, -4000, 5000, -6000};
    sixteen.loop = xmw::PINGPONG_LOOP;
    sixteen.loopStart = 1;
    sixteen.loopLength = 3;
    ins.samples = {eight, sixteen};
    ins.noteSampleMap.fill(1);
    ins.volumeEnvelope.points = {{0, 64}, {10, 0}};
    ins.volumeEnvelope.flags = 1;
    ins.panEnvelope.points = {{0, 32}, {4, 0}, {8, 64}};
    ins.panEnvelope.flags = 5;
    ins.panEnvelope.loopEnd = 2;
    spec.instruments.push_back(ins);
    return xmw::WriteXm(spec);
}

TEST(FaultInjection, EveryCallOfAWriterFixture) { CheckEveryCall(WriterFixture(), nullptr); }

TEST(FaultInjection, EveryCallOfAWriterFixtureWithASampleLoadCallback) {
    CheckEveryCall(WriterFixture(), FillSampleBuffer);
}

// Real files: a ping-pong loop with 8- and 16-bit samples, and eight channels with volume and panning
// envelopes over several instruments.
TEST(FaultInjection, EveryCallOfCorpusFiles) {
    XMT_SKIP_WITHOUT_CORPUS();
    for (const char* name : {"openmpt-tests/BidiPrecision.xm", "libxmp-tests/ft2_no_note_ins_envelope.xm"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = ReadCorpusFile(name);
        ASSERT_FALSE(bytes.empty()) << "corpus file missing";
        CheckEveryCall(bytes, nullptr);
    }
}

// The stream is opened once and closed once also when the open itself fails or the data is empty.
TEST(FaultInjection, OpenFailureAndEmptyStream) {
    SetStreamCallbacks([](const void*) -> void* { return nullptr; }, FaultyClose, FaultyRead, FaultySeek, FaultyTell);
    const size_t before = AllocatedBytes();
    EXPECT_EQ(ModuleLoad(nullptr, nullptr), nullptr);
    EXPECT_LE(AllocatedBytes(), before);

    const std::vector<uint8_t> empty;
    LoadResult r = LoadWith(empty, Fault::NONE, -1, nullptr);
    EXPECT_EQ(r.module, nullptr);
    EXPECT_EQ(r.file.closes, 1);
    EXPECT_EQ(r.leftAllocated, 0u);
}

}  // namespace
