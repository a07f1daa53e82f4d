// Where the listener is: the record of the block the device is playing, not of the one being rendered.
#include "classic/classic.h"

namespace {

// The ring is set up and released on the caller's thread, so only the entry needs care here; each of
// its fields is read whole.
const BlockInfo* HeardBlock(const Module* module) {
    const Ring& ring = Classic().ring;
    if (module == nullptr || ring.blockInfo == nullptr) return nullptr;
    return &ring.blockInfo[ring.playBlock.load()];
}

}  // namespace

int ModuleCurrentOrder(Module* module) {
    const BlockInfo* info = HeardBlock(module);
    return info == nullptr ? 0 : info->order.load();
}

int ModuleCurrentRow(Module* module) {
    const BlockInfo* info = HeardBlock(module);
    return info == nullptr ? 0 : info->row.load();
}

int ModuleCurrentTime(Module* module) {
    const BlockInfo* info = HeardBlock(module);
    return info == nullptr ? 0 : info->timeMs.load();
}

int32_t ModuleMsUntilOrderHeard(Module* module, int order) {
    if (ModuleCurrentOrder(module) == order) return 0;
    const ClassicPlayback& c = Classic();
    // Without a mixer thread (nothing plays, or the device did not open) the heard block never moves.
    if (module == nullptr || c.ring.blockInfo == nullptr || c.mixerThread == nullptr) return WAIT_FOREVER;
    const MixSettings& mix = c.player.mix;
    constexpr int32_t MS_PER_SECOND = 1000;
    const int32_t blockMs = mix.blockLength * MS_PER_SECOND / mix.mixRate;  // rounded down: a lower bound
    for (;;) {
        const int32_t heard = c.ring.playBlock.load();
        // The blocks after the heard one are played in ring order; none of them is heard before the
        // device has finished the one it is in, of which some unknown part is left.
        int32_t ahead = 1;
        while (ahead < mix.blockCount &&
               c.ring.blockInfo[(heard + ahead) % mix.blockCount].order.load() != order) {
            ++ahead;
        }
        // Blocks rewritten meanwhile would stand for a later time than their place says: look again.
        if (c.ring.playBlock.load() != heard) continue;
        const int32_t ms = (ahead - 1) * blockMs;
        return ms < 1 ? 1 : ms;
    }
}
