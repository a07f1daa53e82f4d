// Where the next row and tick begin, and rendering up to a row's end.
#include "api/player_record.h"
#include "api/seek_map.h"
#include "replay/replay.h"

namespace {

// A row lasts at most speed * (1 + pattern delay) ticks; this bounds the look-ahead on any song.
constexpr int32_t MAX_LOOKAHEAD_TICKS = 1 << 16;

// The first frame after `after` at which a tick begins that reads a row (rowOnly) or any tick. The ticks
// of the current block are marked; later ones are found by running the engine's ticks ahead without
// mixing and putting its state back.
int64_t NextStart(const xmsolo_player* p, int64_t after, bool rowOnly) {
    for (int32_t i = 0; i < p->player.tickMarkCount; ++i) {
        const TickMark& mark = p->marks[i];
        if (mark.frame > after && (mark.rowStart || !rowOnly)) return mark.frame;
    }
    // Calls on a player do not overlap (see the header), so its state may be borrowed and put back.
    Player& engine = const_cast<Player&>(p->player);
    Module* module = engine.module;
    int64_t start = engine.renderedFrames + (module->tickSamplesLeft > 0 ? module->tickSamplesLeft : 0);
    auto found = [&] { return start > after && (!rowOnly || ReadsRowAtNextTick(&engine)); };
    if (found()) return start;
    ReplayState saved;
    SaveReplayState(engine, &saved);
    for (int32_t n = 0; n < MAX_LOOKAHEAD_TICKS && !found(); ++n) {
        module->tickHandler(&engine);
        start += module->samplesPerTick < 1 ? 1 : module->samplesPerTick;
    }
    RestoreReplayState(&engine, saved);
    return start;
}

// The last frame returned as the timing calls count it: the song's first before any frame.
int64_t LastFrame(const xmsolo_player* p) { return p->framesOut > 0 ? p->framesOut - 1 : 0; }

template <typename Out, typename RenderCall>
size_t RenderRow(xmsolo_player* p, Out* out, size_t frames, RenderCall render) {
    if (p == nullptr || out == nullptr) return 0;
    int64_t left = NextStart(p, LastFrame(p), true) - p->framesOut;
    if (left <= 0) left = NextStart(p, p->framesOut, true) - p->framesOut;
    const size_t n = static_cast<uint64_t>(left) < frames ? static_cast<size_t>(left) : frames;
    return render(p, out, n);
}

}  // namespace

extern "C" {

int64_t xmsolo_frames_to_next_row(const xmsolo_player* player) {
    if (player == nullptr) return -1;
    return NextStart(player, LastFrame(player), true) - player->framesOut;
}

int64_t xmsolo_frames_to_next_tick(const xmsolo_player* player) {
    if (player == nullptr) return -1;
    return NextStart(player, LastFrame(player), false) - player->framesOut;
}

size_t xmsolo_render_row_s16(xmsolo_player* player, int16_t* interleaved_stereo, size_t frames) {
    return RenderRow(player, interleaved_stereo, frames, xmsolo_render_s16);
}

size_t xmsolo_render_row_f32(xmsolo_player* player, float* interleaved_stereo, size_t frames) {
    return RenderRow(player, interleaved_stereo, frames, xmsolo_render_f32);
}

}  // extern "C"
