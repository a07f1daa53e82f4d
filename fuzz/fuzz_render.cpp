#include "fuzz/fuzz_render.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "mixer/render.h"
#include "mixer/settings.h"
#include "replay/replay.h"
#include "tests/support/offline_render.h"

namespace {

int32_t ticksThisBlock = 0;

void CountingTick(Module* module) {
    ++ticksThisBlock;
    SequencerTick(module);
}

[[noreturn]] void Fail(const char* what, long value) {
    std::fprintf(stderr, "fuzz check failed: %s (%ld)\n", what, value);
    std::abort();
}

}  // namespace

void RenderAndCheck(Module* module, int32_t blocks) {
    if (module->tickHandler != SequencerTick) Fail("tick handler is not the sequencer", 0);
    // The smallest ring, two blocks: blocks are rendered exactly as with the full ring, but the ring's
    // megabyte is not allocated and cleared again for every input.
    bufferMs = 20;
    if (!BeginOfflineRender(module)) return;
    module->tickHandler = CountingTick;
    // The shortest tick is the header tempo's or, once effect 15 changes it, that of the fastest tempo
    // the effect can set. Ticks start at least that many frames apart, so a block holds a bounded number.
    Module fastest{};
    SetBpm(&fastest, 255);
    int32_t shortest = module->samplesPerTick < fastest.samplesPerTick ? module->samplesPerTick : fastest.samplesPerTick;
    if (shortest < 1) Fail("tick of no frames", shortest);
    const int32_t limit = (blockLength + shortest - 1) / shortest;
    for (int32_t b = 0; b < blocks; ++b) {
        ticksThisBlock = 0;
        const int32_t block = RenderNextBlock();
        if (ticksThisBlock > limit) Fail("ticks in one block", ticksThisBlock);
        // Gains and sample values are bounded, so every mixed value is a finite number.
        const float* mix = mixBuffer + static_cast<size_t>(block) * blockLength * 2;
        for (int32_t k = 0; k < blockLength * 2; ++k)
            if (!std::isfinite(mix[k])) Fail("mixed value not finite at frame", k / 2);
        if (module->order < 0 || module->order >= module->songLength) Fail("order outside the song", module->order);
        const Pattern& pattern = module->patterns[module->orderTable[module->order]];
        if (module->row < 0 || module->row >= pattern.rows) Fail("row outside the pattern", module->row);
    }
    module->tickHandler = SequencerTick;
    EndOfflineRender();
}
