// Where the caller is in the song, and moving to an order.
#include "api/player_record.h"
#include "api/scan_budget.h"
#include "mixer/render.h"
#include "replay/internal.h"
#include "replay/replay.h"

namespace {

// The mark of the tick that holds frame (counted from the start): the last one that began at or before it.
const TickMark& MarkOfFrame(const xmsolo_player* p, int64_t frame) {
    const TickMark* found = &p->startMark;
    for (int32_t i = 0; i < p->player.tickMarkCount; ++i) {
        if (p->marks[i].frame > frame) break;
        found = &p->marks[i];
    }
    return *found;
}

}  // namespace

bool WithinSeekBudget(const Player& engine, int64_t framesPlayed) {
    const int32_t rate = engine.mix.mixRate;
    return framesPlayed <= SCAN_LONGEST_SECONDS * rate && ScanWithinBudget(engine.ticksRun, framesPlayed, rate);
}

extern "C" {

xmsolo_error xmsolo_get_position(const xmsolo_player* player, xmsolo_position* position) {
    if (player == nullptr || position == nullptr) return XMSOLO_ERROR_INVALID_ARGUMENT;
    // Before any frame: the start, or after a seek the position the order starts at.
    const int64_t last = player->framesOut - 1;
    const TickMark& mark = last < 0 ? player->startMark : MarkOfFrame(player, last);
    position->order = mark.order;
    const Pattern* pattern = PatternAtOrder(player->module, mark.order);
    position->pattern = pattern == nullptr ? -1 : player->module->orderTable[mark.order];
    position->row = mark.row;
    position->tick = mark.tick;
    position->speed = mark.speed;
    position->bpm = mark.bpm;
    position->frame = player->framesOut;
    position->seconds = static_cast<double>(player->framesOut) / player->player.mix.mixRate;
    return XMSOLO_OK;
}

xmsolo_error xmsolo_seek_order(xmsolo_player* player, int32_t order) {
    if (player == nullptr || order < 0 || order >= player->module->songLength) return XMSOLO_ERROR_INVALID_ARGUMENT;
    xmsolo_player* p = player;
    Player& engine = p->player;
    RestartSong(p);
    if (order == 0) return XMSOLO_OK;

    // Play from the start, unheard, up to the tick that enters the order, in the same blocks as always.
    engine.stopAtOrder = order;
    engine.stopAtSongEnd = 1;  // the first pass decides whether the order is ever reached
    int64_t skipped = 0;
    for (;;) {
        const int32_t blockLength = engine.mix.blockLength;
        if (p->blockFill == blockLength) {
            p->blockFill = 0;
            engine.tickMarkCount = 0;
        }
        const int32_t rendered =
            RenderFrames(&engine, p->block + static_cast<size_t>(p->blockFill) * FRAME_FLOATS, blockLength - p->blockFill);
        p->blockFill += rendered;
        skipped += rendered;
        if (engine.reachedOrder || engine.ended || !WithinSeekBudget(engine, skipped)) break;
    }
    if (!engine.reachedOrder) {
        // Never reached from the start (a jump passes over it): enter it directly, channels fresh.
        RestartSong(p);
        p->module->nextOrder = order;
        p->module->nextRow = 0;
        p->startMark.order = static_cast<int16_t>(order);
        return XMSOLO_OK;
    }
    engine.stopAtOrder = -1;
    engine.reachedOrder = false;
    engine.ended = false;
    engine.songEnds = 0;
    engine.stopAtSongEnd = p->passes == XMSOLO_LOOP_FOREVER ? 0 : p->passes;
    p->blockRead = p->blockFill;
    p->framesOut = skipped;
    // Until the order's first tick has run, the position is its start.
    const Module* m = p->module;
    p->startMark = {skipped, static_cast<int16_t>(order), 0, 0, static_cast<int16_t>(m->speed), m->bpm};
    engine.tickMarkCount = 0;
    return XMSOLO_OK;
}

}  // extern "C"
