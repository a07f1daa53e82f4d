// Where the caller is in the song.
#include "api/player_record.h"
#include "render/render.h"
#include "replay/internal.h"
#include "replay/replay.h"

const TickMark& MarkOfFrame(const xmsolo_player* p, int64_t frame) {
    const TickMark* found = &p->startMark;
    for (int32_t i = 0; i < p->player.tickMarkCount; ++i) {
        if (p->marks[i].frame > frame) break;
        found = &p->marks[i];
    }
    return *found;
}

extern "C" {

xmsolo_error xmsolo_get_position(const xmsolo_player* player, xmsolo_position* position) {
    if (player == nullptr || position == nullptr) return XMSOLO_ERROR_INVALID_ARGUMENT;
    // Until a frame is handed out after a restart or a seek: the place the next frame starts at.
    const TickMark& mark =
        player->framesOut == player->restFrame ? player->startMark : MarkOfFrame(player, player->framesOut - 1);
    *position = xmsolo_position{};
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

}  // extern "C"
