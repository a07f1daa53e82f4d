#include "tools/xmrender/large_pages.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr size_t LARGE_PAGE = size_t{2} << 20;
// The most the C library lets blocks come from the heap instead of mappings of their own; larger
// blocks keep their own mappings and ordinary pages.
constexpr int HEAP_BLOCK_LIMIT = 32 << 20;
// What the C library puts in front of a block, at most.
constexpr size_t BLOCK_OVERHEAD = 64;

}  // namespace

void* PrepareHeapForRender(size_t bytes) {
    // Even a small song fills tens of pages, and one large page costs about as much as twenty.
    if (bytes > static_cast<size_t>(HEAP_BLOCK_LIMIT)) return nullptr;
    // Blocks of any size up to the limit come from the heap, and the heap keeps what is given back, so
    // the span advised below is where the render's blocks go.
    if (mallopt(M_MMAP_THRESHOLD, HEAP_BLOCK_LIMIT) == 0 || mallopt(M_TRIM_THRESHOLD, HEAP_BLOCK_LIMIT) == 0)
        return nullptr;
    const size_t span = bytes + 2 * LARGE_PAGE;
    void* probe = std::malloc(span);
    if (probe == nullptr) return nullptr;
    // The whole large pages inside the block; the memory is not touched yet, so nothing is filled twice.
    const auto from = reinterpret_cast<uintptr_t>(probe);
    const uintptr_t start = (from + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    const uintptr_t end = (from + span) & ~(LARGE_PAGE - 1);
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    std::free(probe);
    // The heap hands out its free end from the front: a block up to the first large page leaves the
    // render's blocks inside the advised span.
    const size_t head = start - from;
    return head > BLOCK_OVERHEAD ? std::malloc(head - BLOCK_OVERHEAD) : nullptr;
}

#else

void* PrepareHeapForRender(size_t) { return nullptr; }

#endif
