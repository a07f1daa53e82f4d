/*
 * Drives the shared mixer and replay state directly so that a test renders blocks on its own
 * thread. BeginOfflineRender must come first; RenderNextBlock is then called repeatedly, and
 * EndOfflineRender releases the ring and clears currentModule and fillBlock.
 */
#include "tests/support/offline_render.h"

#include "mixer/render.h"
#include "mixer/settings.h"
#include "mixer/voice.h"
#include "replay/replay.h"

bool BeginOfflineRender(Module* module) {
    DeriveMixSettings();
    ResetVoices();
    ResetPlayback(module);
    currentModule = module;
    fillBlock = 0;
    // The allocations short-circuit at the first failure, and EndOfflineRender then releases
    // whatever was set up.
    if (AllocateBlockInfo() && AllocateOutputBuffer() && AllocateMixArea()) return true;
    EndOfflineRender();
    return false;
}

int32_t RenderNextBlock() {
    // Read before rendering, so the caller gets the index of the block this call fills.
    const int32_t block = fillBlock.load();
    RenderBlock();
    return block;
}

void EndOfflineRender() {
    FreeMixArea();
    FreeOutputBuffer();
    FreeBlockInfo();
    currentModule = nullptr;
    fillBlock = 0;
}
