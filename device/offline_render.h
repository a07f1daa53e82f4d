// Renders a loaded module the way playback does, but with no device and no thread: the same settings,
// voice reset, playback reset and block ring, block after block on the caller's thread.
#pragma once
#include <cstdint>

#include "device/ring.h"
#include "loader/module.h"
#include "replay/player.h"

struct OfflineRender {
    Player player;
    Ring ring;
};

// Sets up a player for module at the rate and ring length (the compiled-in ones by default), the
// module's start state and the ring. Null when memory runs out; nothing is then left allocated. The
// module stays the caller's.
OfflineRender* BeginOfflineRender(Module* module, int32_t mixRate = DEFAULT_MIX_RATE,
                                  int32_t bufferMs = DEFAULT_BUFFER_MS);

// Renders the next block of the ring and returns its index.
int32_t RenderNextBlock(OfflineRender* render);

// The 16-bit frames and the record of a block of the ring.
const int16_t* BlockFrames(const OfflineRender* render, int32_t block);
const BlockInfo& BlockRecord(const OfflineRender* render, int32_t block);

// Releases the ring and the record; null does nothing.
void EndOfflineRender(OfflineRender* render);
