/*
 * Serves a byte buffer in memory to the loader through read, seek and tell callbacks, each working
 * on a ByteSource cursor. UseByteSource points the shared file-level source at the data and
 * registers the callbacks for the classic player, whose open with a null name gets that shared
 * source. LoadModuleFromBytes instead passes a source of its own as the name, which SourceOpen
 * returns as the handle.
 */
#include "tools/support/byte_stream.h"

#include <cstring>

#include "classic/classic.h"
#include "loader/loader.h"
#include "loader/stream.h"
#include "replay/replay.h"

namespace {

struct ByteSource {
    const uint8_t* data;
    int64_t size;
    int64_t pos;
};

// The classic registration reads from this one; a load through LoadModuleFromBytes has its own.
ByteSource registeredSource;

// A null name selects the registered source; any other name is taken to be a ByteSource already
// and becomes the handle as it is.
void* SourceOpen(const void* name) { return name == nullptr ? &registeredSource : const_cast<void*>(name); }
void SourceClose(void*) {}

int32_t SourceRead(void* buffer, int32_t count, void* handle) {
    auto* s = static_cast<ByteSource*>(handle);
    if (count <= 0) return 0;
    int64_t n = count;
    // Clamps a read at the end, so 10 bytes asked at position 95 of 100 copy 5, and at the end 0.
    if (s->pos + n > s->size) n = s->size - s->pos;
    if (n <= 0) return 0;
    std::memcpy(buffer, s->data + s->pos, static_cast<size_t>(n));
    s->pos += n;
    return static_cast<int32_t>(n);
}

void SourceSeek(void* handle, int32_t offset, int8_t mode) {
    auto* s = static_cast<ByteSource*>(handle);
    // Mode 0 counts from the start, 1 from the cursor, any other value from the end; the result is
    // clamped to [0, size].
    int64_t base = mode == 0 ? 0 : mode == 1 ? s->pos : s->size;
    int64_t pos = base + offset;
    if (pos < 0) pos = 0;
    if (pos > s->size) pos = s->size;
    s->pos = pos;
}

int32_t SourceTell(void* handle) { return static_cast<int32_t>(static_cast<ByteSource*>(handle)->pos); }

}  // namespace

constexpr StreamCallbacks BYTE_STREAM{SourceOpen, SourceClose, SourceRead, SourceSeek, SourceTell};

void UseByteSource(const uint8_t* data, size_t size) {
    registeredSource = ByteSource{data, static_cast<int64_t>(size), 0};
    SetStreamCallbacks(SourceOpen, SourceClose, SourceRead, SourceSeek, SourceTell);
}

Module* LoadModuleFromBytes(const std::vector<uint8_t>& bytes, SampleLoadCallback callback, LoadError* error,
                            const LoadOptions& options) {
    // Lives on this call's stack, so concurrent loads each keep their own cursor.
    ByteSource source{bytes.data(), static_cast<int64_t>(bytes.size()), 0};
    Module* module = LoadModule(&BYTE_STREAM, &source, callback, options, error);
    if (module != nullptr) module->tickHandler = SequencerTick;
    return module;
}
