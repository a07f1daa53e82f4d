// Interim playback: no output device yet, so playback never starts and stopping is always Idle.
#include "mixer/playback.h"

#include "mixer/render.h"

std::atomic<int32_t> playBlock{0};
std::atomic<uint8_t> stopRequest{0};
std::atomic<uint8_t> mixerBusy{0};
std::atomic<uint8_t> threadFinished{1};

bool ModulePlay(Module* module) {
    if (module == nullptr) return false;
    ModuleStop(module);
    return false;
}

bool ModuleStop(Module* module) {
    if (module == nullptr) return false;
    fillBlock = 0;
    playBlock = 0;
    return true;
}

static int QueryBlock(Module* module, int field) {
    if (module == nullptr || blockInfo == nullptr) return 0;
    const BlockInfo& info = blockInfo[playBlock.load()];
    if (field == 0) return info.order.load();
    if (field == 1) return info.row.load();
    return info.timeMs.load();
}

int ModuleCurrentOrder(Module* module) { return QueryBlock(module, 0); }
int ModuleCurrentRow(Module* module) { return QueryBlock(module, 1); }
int ModuleCurrentTime(Module* module) { return QueryBlock(module, 2); }
