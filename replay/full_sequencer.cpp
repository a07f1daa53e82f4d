// The tick handler of the full effect set: rows, pattern delays that repeat a row, pattern loops,
// position jumps and pattern breaks as the original tracker moves through a song.
#include "replay/full_internal.h"
#include "replay/replay.h"

namespace {

int32_t RowsAt(const Module* module, int32_t order) {
    const Pattern* pattern = PatternAtOrder(module, order);
    return pattern == nullptr ? 0 : pattern->rows;
}

int32_t RestartAt(const Module* module) {
    const int32_t restart = module->restartPosition;
    return restart >= 0 && restart < module->songLength ? restart : 0;
}

// At the end of a row: which row (and order) comes next.
void ComputeNext(Player* player) {
    Module* module = player->module;
    FullSongState& song = player->full;
    int32_t row = module->row + 1;
    if (song.delayRows > 0) {
        song.delayLeft = song.delayRows;
        song.delayRows = 0;
    }
    if (song.delayLeft > 0) {
        --song.delayLeft;
        if (song.delayLeft > 0) row -= 1;
    }
    if (song.loopJump) {
        song.loopJump = false;
        row = song.breakRow;
    }
    int32_t order = module->order;
    bool orderChanged = false;
    if (row >= RowsAt(module, order) || song.orderJump) {
        row = song.breakRow;
        song.breakRow = 0;
        // A jump continues after the order it names minus one; a break or a pattern's end after this one.
        const int32_t from = song.positionJump ? song.jumpOrder : order;
        song.orderJump = false;
        song.positionJump = false;
        order = from + 1;
        if (order >= module->songLength || order < 0) order = RestartAt(module);
        orderChanged = true;
    }
    module->nextRow = row;
    module->nextOrder = orderChanged ? order : -1;
}

void MoveToPending(Module* module) {
    if (module->nextOrder >= 0) module->order = module->nextOrder;
    if (module->nextRow >= 0) module->row = module->nextRow;
    if (module->row >= RowsAt(module, module->order)) module->row = 0;
    module->nextOrder = -1;
    module->nextRow = -1;
}

}  // namespace

void FullSequencerTick(Player* player) {
    Module* module = player == nullptr ? nullptr : player->module;
    if (module == nullptr) return;
    if (module->tick == 0) {
        MoveToPending(module);
        if (player->full.delayLeft == 0) {
            FullProcessRow(player);
        } else if (!player->timingOnly) {
            FullProcessTick(player);
        }
    } else if (!player->timingOnly) {
        FullProcessTick(player);
    }
    module->tick += 1;
    if (module->tick >= module->speed) {
        module->tick = 0;
        ComputeNext(player);
    }
}
