/*
 * Serves the loader's stream callbacks from one byte vector, through a single file-level record,
 * so only one stream exists at a time. UseTestStream points the record at the bytes, clears the
 * log and registers the callbacks. The loader's open, read, seek and tell calls then share one
 * position and count themselves. A fault index makes exactly that numbered call misbehave, once.
 */
#include "classic/classic.h"
#include "tests/support/test_stream.h"

#include <cstring>

#include "loader/loader.h"
#include "loader/stream.h"

namespace xmt {

namespace {

struct TestSource {
    const std::vector<uint8_t>* bytes;
    StreamFaults faults;
    StreamLog log;
};

TestSource source;

int64_t Size() { return static_cast<int64_t>(source.bytes->size()); }

void* TestOpen(const void*) {
    ++source.log.opens;
    return &source;
}

void TestClose(void*) { ++source.log.closes; }

int32_t TestRead(void* buffer, int32_t count, void*) {
    // Calls are numbered from 0 before any other check, so even a zero-length read uses up an
    // index.
    const int call = source.log.reads++;
    if (count <= 0) return 0;
    int64_t n = count;
    if (source.log.position + n > Size()) n = Size() - source.log.position;
    // Cut only when the full count was available. A read already shortened by the end of data is
    // left as it is. For example, count 4 at shortReadAt returns 3.
    if (call == source.faults.shortReadAt && n == count) n = count - 1;
    if (n <= 0) return 0;
    std::memcpy(buffer, source.bytes->data() + source.log.position, static_cast<size_t>(n));
    source.log.position += n;
    return static_cast<int32_t>(n);
}

void TestSeek(void*, int32_t offset, int8_t mode) {
    const int call = source.log.seeks++;
    const int64_t base = mode == 0 ? 0 : mode == 1 ? source.log.position : Size();
    int64_t target = base + offset;
    if (target < 0) target = 0;
    if (target > Size()) target = Size();
    // The miss moves one byte forward, or one byte back when the target is already the end.
    if (call == source.faults.missSeekAt) target = target < Size() ? target + 1 : target - 1;
    source.log.position = target;
}

int32_t TestTell(void*) {
    const int call = source.log.tells++;
    if (call == source.faults.failTellAt) return -1;
    return static_cast<int32_t>(source.log.position);
}

}  // namespace

void UseTestStream(const std::vector<uint8_t>& bytes, const StreamFaults& faults) {
    source.bytes = &bytes;
    source.faults = faults;
    source.log = StreamLog{};
    SetStreamCallbacks(TestOpen, TestClose, TestRead, TestSeek, TestTell);
}

const StreamLog& TestStreamLog() { return source.log; }

Module* LoadWithFaults(const std::vector<uint8_t>& bytes, const StreamFaults& faults, SampleLoadCallback callback) {
    UseTestStream(bytes, faults);
    return ModuleLoad(nullptr, callback);
}

}  // namespace xmt
