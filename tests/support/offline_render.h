// Renders a loaded module the way playback does, but with no device and no thread: the same settings,
// voice reset, playback reset and block renderer, block after block on the caller's thread.
#pragma once
#include <cstdint>

#include "loader/module.h"

// Sets up the output settings, the voice table, the module's start state and the ring. False when
// memory for the ring runs out; nothing is then left allocated.
bool BeginOfflineRender(Module* module);

// Renders the next block of the ring and returns its index.
int32_t RenderNextBlock();

// Releases the ring. The module stays loaded; free it with ModuleFree.
void EndOfflineRender();
