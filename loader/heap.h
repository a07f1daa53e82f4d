// Zero-filled blocks for song data, released one by one.
#pragma once
#include <cstddef>

// A zero-filled block of the given size, or null when memory runs out. A size of 0 still gets a block,
// so that null always means out of memory.
void* HeapAllocZero(size_t bytes);
// Releases a block from HeapAllocZero; null does nothing.
void HeapRelease(void* block);
