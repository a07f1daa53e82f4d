// A heap that counts what the loader takes and gives back, and can refuse one chosen allocation.
#pragma once
#include <cstddef>
#include <cstdint>

struct HeapCounts {
    int64_t allocations = 0;  // successful allocations since the last reset
    int64_t liveBlocks = 0;
    int64_t liveBytes = 0;
    int64_t peakBytes = 0;    // highest liveBytes since the last reset
    int64_t failAt = -1;      // index of the allocation to refuse, -1 for none
};

// Starts counting afresh (live blocks and bytes are kept: they belong to modules still loaded).
void ResetHeapCounts(int64_t failAt = -1);
const HeapCounts& CurrentHeapCounts();
