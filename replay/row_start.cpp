// Where rows begin: for callers that time events or seeks to rows.
#include "replay/replay.h"

bool ReadsRowAtNextTick(const Player* player) {
    const Module* module = player->module;
    if (module == nullptr || module->tick != 0) return false;
    // The classic set counts a pattern delay's ticks on within the row; the full set repeats the row's
    // ticks and reads no row while repeats are left.
    return player->effects != EFFECTS_FULL || player->full.delayLeft == 0;
}
