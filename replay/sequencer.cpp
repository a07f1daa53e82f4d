// The classic tick handler: turns the song into rows and ticks under the classic effect set.
#include "replay/internal.h"
#include "replay/replay.h"

// Row count of the pattern at an order; a position outside the song counts as an empty pattern, so the
// sequencer walks on past it instead of stalling there.
static int32_t RowsAtOrder(const Module* module, int32_t order) {
    const Pattern* pattern = PatternAtOrder(module, order);
    return pattern == nullptr ? 0 : pattern->rows;
}

// Where the song continues after its last order: the restart position when it lies inside the song.
static int32_t RestartOrder(const Module* module) {
    const int32_t restart = module->restartPosition;
    return restart >= 0 && restart < module->songLength ? restart : 0;
}

static void MoveToPendingPosition(Module* module) {
    if (module->nextOrder >= 0) module->order = module->nextOrder;
    if (module->nextRow >= 0) module->row = module->nextRow;
    // A pattern break may name a row the target pattern does not have: start that pattern from its top.
    if (module->row >= RowsAtOrder(module, module->order)) module->row = 0;
}

static void ComputeNextPosition(Module* module) {
    module->nextRow = module->row + 1;
    if (module->nextRow >= RowsAtOrder(module, module->order)) {
        module->nextOrder = module->order + 1;
        if (module->nextOrder >= module->songLength) module->nextOrder = RestartOrder(module);
        module->nextRow = 0;
    }
}

void ClassicSequencerTick(Player* player) {
    if (player == nullptr || player->module == nullptr) return;
    Module* module = player->module;
    if (module->tick != 0) {
        if (!player->timingOnly) ProcessTick(player);
    } else {
        MoveToPendingPosition(module);
        ProcessRow(player);
        if (module->nextRow == -1) ComputeNextPosition(module);
    }
    module->tick += 1;
    if (module->tick >= module->speed + module->patternDelayTicks) {
        module->patternDelayTicks = 0;
        module->tick = 0;
    }
}
