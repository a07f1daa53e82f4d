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
