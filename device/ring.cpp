/*
 * Fills the ring one block at a time and owns its three C-heap allocations. RenderBlock mixes into
 * mixBuffer, stamps the block's record with the module's time, row and order, and converts the
 * floats into that block's slot of outputBuffer. It then advances fillBlock, wrapping to 0 at
 * blockCount. Each Allocate function first frees what it held, so it can be called again after the
 * settings change. The Free functions null their pointers, so freeing twice does nothing.
 */
#include "device/ring.h"

#include <cstdlib>
#include <new>

#include "render/render.h"
#include "replay/player.h"

void RenderBlock(Player* player, Ring* ring) {
    const MixSettings& mix = player->mix;
    const int32_t start = ring->fillBlock.load();
    float* block = ring->mixBuffer;
    RenderFrames(player, block, mix.blockLength);

    const Module* module = player->module;
    BlockInfo& info = ring->blockInfo[start];
    info.timeMs.store(module->timeMs);
    info.row.store(static_cast<uint8_t>(module->row));
    info.order.store(static_cast<uint8_t>(module->order));

    ConvertToInt16(ring->outputBuffer + static_cast<size_t>(start) * mix.blockLength * FRAME_FLOATS, block,
                   mix.blockLength);

    int32_t next = start + 1;
    if (next >= mix.blockCount) next = 0;
    ring->fillBlock.store(next);
}

bool AllocateBlockInfo(Ring* ring, const Player* player) {
    FreeBlockInfo(ring);
    // From the C heap, so the player needs nothing of the C++ runtime's allocation.
    const auto count = static_cast<size_t>(player->mix.blockCount);
    void* memory = std::calloc(count, sizeof(BlockInfo));
    if (memory == nullptr) return false;
    ring->blockInfo = static_cast<BlockInfo*>(memory);
    // calloc only zeroes the bytes; placement new makes each record, with its atomics, a
    // constructed object.
    for (size_t i = 0; i < count; ++i) new (&ring->blockInfo[i]) BlockInfo();
    return true;
}

bool AllocateOutputBuffer(Ring* ring, const Player* player) {
    FreeOutputBuffer(ring);
    ring->outputBuffer = static_cast<int16_t*>(std::calloc(static_cast<size_t>(player->mix.bufferLength), 4));
    return ring->outputBuffer != nullptr;
}

bool AllocateMixArea(Ring* ring, const Player* player) {
    FreeMixArea(ring);
    ring->mixArea = std::calloc(static_cast<size_t>(player->mix.blockLength) * FRAME_FLOATS * sizeof(float) + 256, 1);
    if (ring->mixArea == nullptr) return false;
    const uintptr_t address = reinterpret_cast<uintptr_t>(ring->mixArea);
    // Rounds the address up to a multiple of 16, for example an address ending in 0x13 becomes one
    // ending in 0x20. The extra 256 bytes leave room for that shift.
    ring->mixBuffer = reinterpret_cast<float*>((address + 15) & ~uintptr_t{15});
    return true;
}

void FreeBlockInfo(Ring* ring) {
    std::free(ring->blockInfo);  // the records need no destruction
    ring->blockInfo = nullptr;
}

void FreeOutputBuffer(Ring* ring) {
    std::free(ring->outputBuffer);
    ring->outputBuffer = nullptr;
}

void FreeMixArea(Ring* ring) {
    std::free(ring->mixArea);
    ring->mixArea = nullptr;
    ring->mixBuffer = nullptr;
}
