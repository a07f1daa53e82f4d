#include "fuzz/fuzz_render.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "device/offline_render.h"
#include "replay/replay.h"

namespace {

// The smallest ring, two blocks: blocks are rendered exactly as with the full ring, but the ring's
// megabyte is not allocated and cleared again for every input.
constexpr int32_t SMALLEST_RING_MS = 20;
constexpr int FASTEST_EFFECT_BPM = 255;

[[noreturn]] void Fail(const char* what, long value) {
    std::fprintf(stderr, "fuzz check failed: %s (%ld)\n", what, value);
    std::abort();
}

}  // namespace

void RenderAndCheck(Module* module, int32_t blocks) {
    // The byte loader installs the sequencer of the player's own effect set, the classic load the classic one.
    if (module->tickHandler != SequencerTick && module->tickHandler != ClassicSequencerTick)
        Fail("tick handler is not a sequencer", 0);
    OfflineRender* render = BeginOfflineRender(module, DEFAULT_MIX_RATE, SMALLEST_RING_MS);
    if (render == nullptr) return;
    Player& player = render->player;
    const int32_t blockLength = player.mix.blockLength;
    // Every tick of a block leaves a mark; a tick lasts at least one frame, so the marks always suffice.
    std::vector<TickMark> marks(static_cast<size_t>(blockLength) + 1);
    player.tickMarks = marks.data();
    player.tickMarkCapacity = static_cast<int32_t>(marks.size());
    // The shortest tick is the header tempo's or, once effect 15 changes it, that of the fastest tempo
    // the effect can set. Ticks start at least that many frames apart, so a block holds a bounded number.
    Module fastestSong{};
    Player fastest{};
    fastest.module = &fastestSong;
    fastest.mix = player.mix;
    SetBpm(&fastest, FASTEST_EFFECT_BPM);
    const int32_t shortest = module->samplesPerTick < fastestSong.samplesPerTick ? module->samplesPerTick
                                                                                 : fastestSong.samplesPerTick;
    if (shortest < 1) Fail("tick of no frames", shortest);
    const int32_t limit = (blockLength + shortest - 1) / shortest;
    for (int32_t b = 0; b < blocks; ++b) {
        player.tickMarkCount = 0;
        RenderNextBlock(render);
        if (player.tickMarkCount > limit) Fail("ticks in one block", player.tickMarkCount);
        // Gains and sample values are bounded, so every mixed value is a finite number.
        const float* mix = render->ring.mixBuffer;  // the block just rendered
        for (int32_t k = 0; k < blockLength * 2; ++k)
            if (!std::isfinite(mix[k])) Fail("mixed value not finite at frame", k / 2);
        if (module->order < 0 || module->order >= module->songLength) Fail("order outside the song", module->order);
        const Pattern& pattern = module->patterns[module->orderTable[module->order]];
        if (module->row < 0 || module->row >= pattern.rows) Fail("row outside the pattern", module->row);
    }
    EndOfflineRender(render);
}
