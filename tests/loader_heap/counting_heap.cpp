/*
 * Hands out zeroed blocks and releases them while counting allocations, live blocks, live bytes
 * and the peak, and refuses the allocation whose index equals failAt. Each block stores its size
 * in a prefix so release can subtract it, and ResetHeapCounts restarts the allocation count and
 * the peak.
 */
#include "tests/loader_heap/counting_heap.h"

#include <cstdlib>

#include "loader/heap.h"

namespace {

HeapCounts counts;

// Each block carries its size in front, kept 16 bytes wide so that the block itself stays aligned.
constexpr size_t PREFIX = 16;

}  // namespace

void ResetHeapCounts(int64_t failAt) {
    counts.allocations = 0;
    counts.peakBytes = counts.liveBytes;
    counts.failAt = failAt;
}

const HeapCounts& CurrentHeapCounts() { return counts; }

void* HeapAllocZero(size_t bytes) {
    if (counts.allocations == counts.failAt) {
        // Disarm after one refusal, so a retry of the same call succeeds; the refused call is not
        // counted.
        counts.failAt = -1;
        return nullptr;
    }
    if (bytes == 0) bytes = 1;
    auto* block = static_cast<unsigned char*>(std::calloc(1, bytes + PREFIX));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<size_t*>(block) = bytes;
    ++counts.allocations;
    ++counts.liveBlocks;
    counts.liveBytes += static_cast<int64_t>(bytes);
    if (counts.liveBytes > counts.peakBytes) counts.peakBytes = counts.liveBytes;
    return block + PREFIX;
}

void HeapRelease(void* block) {
    if (block == nullptr) return;
    auto* start = static_cast<unsigned char*>(block) - PREFIX;
    --counts.liveBlocks;
    // Subtracts the size stored at allocation, so a zero-byte request counts as 1 here too.
    counts.liveBytes -= static_cast<int64_t>(*reinterpret_cast<size_t*>(start));
    std::free(start);
}
