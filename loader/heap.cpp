// Kept alone in its file so that a test program can link its own counting heap in its place.
#include "loader/heap.h"

#include <cstdlib>

void* HeapAllocZero(size_t bytes) { return std::calloc(1, bytes == 0 ? 1 : bytes); }

void HeapRelease(void* block) { std::free(block); }
