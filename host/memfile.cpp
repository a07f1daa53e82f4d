#include "host/memfile.h"

int32_t memFileSize = 0;
int32_t memFilePos = 0;
const unsigned char* memFileBase = nullptr;

namespace {
// The memory file's state is one process-wide record; its handle only has to be non-null.
int memFileRecord;
}  // namespace

void* MemOpen(const void*) {
    memFileSize = moduleImageSize;
    memFileBase = moduleImage;
    return &memFileRecord;
}

void MemClose(void*) {}

int32_t MemRead(void* buffer, int32_t count, void*) {
    int32_t n = count;
    if (n < 0) n = 0;
    // Compare against the bytes left so that a huge count cannot overflow the position.
    if (n >= memFileSize - memFilePos) n = memFileSize - memFilePos;
    CopyBytes(buffer, memFileBase + memFilePos, n);
    memFilePos += n;
    return n;
}

void MemSeek(void*, int32_t offset, int8_t mode) {
    int64_t pos;
    if (mode == 0)
        pos = offset;
    else if (mode == 1)
        pos = int64_t{memFilePos} + offset;
    else
        pos = int64_t{memFileSize} + offset;
    // Negative positions are clamped to the start; positions past the end stop at the end.
    if (pos < 0) pos = 0;
    if (pos > memFileSize) pos = memFileSize;
    memFilePos = static_cast<int32_t>(pos);
}

int32_t MemTell(void*) { return memFilePos; }

void CopyBytes(void* destination, const void* source, int32_t count) {
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    for (int32_t i = 0; i < count; ++i) d[i] = s[i];
}
