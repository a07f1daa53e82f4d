/*
 * Renders a module on the caller's thread through the same player and block ring a device uses.
 * BeginOfflineRender builds the player and the ring's three allocations. Each RenderNextBlock
 * fills one block, and BlockFrames and BlockRecord read that block back by the index it returned.
 * The ring wraps, so a block stays readable only until rendering comes round to it again.
 */
#include "device/offline_render.h"

#include <cstdlib>
#include <new>

#include "replay/replay.h"

OfflineRender* BeginOfflineRender(Module* module, int32_t mixRate, int32_t bufferMs) {
    if (module == nullptr) return nullptr;
    auto* render = new (std::nothrow) OfflineRender();
    if (render == nullptr) return nullptr;
    InitPlayer(&render->player, module, mixRate);
    render->player.mix.bufferMs = bufferMs;
    DeriveMixSettings(&render->player.mix);
    ResetPlayback(&render->player);
    if (AllocateBlockInfo(&render->ring, &render->player) && AllocateOutputBuffer(&render->ring, &render->player) &&
        AllocateMixArea(&render->ring, &render->player))
        return render;
    EndOfflineRender(render);
    return nullptr;
}

int32_t RenderNextBlock(OfflineRender* render) {
    // The index is read before RenderBlock, because RenderBlock moves fillBlock on to the next
    // block.
    const int32_t block = render->ring.fillBlock.load();
    RenderBlock(&render->player, &render->ring);
    return block;
}

const int16_t* BlockFrames(const OfflineRender* render, int32_t block) {
    return render->ring.outputBuffer + static_cast<size_t>(block) * render->player.mix.blockLength * 2;
}

const BlockInfo& BlockRecord(const OfflineRender* render, int32_t block) { return render->ring.blockInfo[block]; }

void EndOfflineRender(OfflineRender* render) {
    if (render == nullptr) return;
    FreeMixArea(&render->ring);
    FreeOutputBuffer(&render->ring);
    FreeBlockInfo(&render->ring);
    delete render;
}
