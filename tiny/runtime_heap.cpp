// The C library's heap, as the engine uses it (zeroed blocks and their release), on the process heap.
#include <windows.h>

#include <cstddef>

extern "C" {

void* calloc(size_t count, size_t size) {
    if (size != 0 && count > static_cast<size_t>(-1) / size) return nullptr;  // the product would wrap
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, count * size);
}

void free(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

}  // extern "C"
