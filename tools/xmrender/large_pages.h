// Memory for the render in large pages where the system offers them.
#pragma once
#include <cstddef>

// Prepares the heap so that the next bytes of allocations (the song's sample buffers, the player and
// the render buffers) lie in memory the system may back with 2 MiB pages. Filling a fresh page costs
// the system about as much whatever its size, and a song's samples are hundreds of 4 KiB pages, which
// on a virtual machine took longer than loading and a minute of rendering together. Does nothing where
// the system or its C library has no such means; the bytes and the results stay the same either way.
// Returns a block that keeps those allocations from starting short of a large page, to be freed
// (std::free) once they are made; null when there is none.
void* PrepareHeapForRender(size_t bytes);
