// Rendering into the caller's buffer, block by block, and the loop setting.
#include <cstring>

#include "api/player_record.h"
#include "render/mix_options.h"
#include "render/render.h"
#include "replay/replay.h"

int32_t ReadyFrames(xmsolo_player* p) {
    const int32_t blockLength = p->player.mix.blockLength;
    if (p->blockRead < p->blockFill) return p->blockFill - p->blockRead;
    if (p->blockFill == blockLength) {
        // A new block: its marks follow the last mark of the one before, which still holds at its start.
        const int32_t count = p->player.tickMarkCount;
        if (count > 0) p->marks[0] = p->marks[count - 1];
        p->player.tickMarkCount = count > 0 ? 1 : 0;
        p->blockFill = 0;
        p->blockRead = 0;
        if (p->player.levels != nullptr)
            for (ChannelLevels& levels : p->levels) levels = ChannelLevels{};
    }
    // The rest of the block in one call, so stretches end where the classic player's blocks end; a stop
    // in front of a tick leaves the rest for the next call.
    const int32_t rendered = RenderFrames(&p->player, p->block + static_cast<size_t>(p->blockFill) * FRAME_FLOATS,
                                          blockLength - p->blockFill);
    p->blockFill += rendered;
    return rendered;
}

namespace {

template <typename Out, typename Convert>
size_t Render(xmsolo_player* p, Out* out, size_t frames, Convert convert) {
    if (p == nullptr || out == nullptr) return 0;
    size_t done = 0;
    while (done < frames) {
        const int32_t ready = ReadyFrames(p);
        if (ready == 0) break;
        const size_t wanted = frames - done;
        const int32_t n = wanted < static_cast<size_t>(ready) ? static_cast<int32_t>(wanted) : ready;
        float* frames = p->block + static_cast<size_t>(p->blockRead) * FRAME_FLOATS;
        ApplyOutputOptions(p->options, frames, n);  // every frame is handed out once
        convert(out + done * FRAME_FLOATS, frames, n);
        p->blockRead += n;
        p->framesOut += n;
        done += static_cast<size_t>(n);
    }
    return done;
}

constexpr float FULL_SCALE = 1.0f / 32768.0f;  // a power of two: the scaling is exact

}  // namespace

void RestartSong(xmsolo_player* p) {
    Player* player = &p->player;
    ResetVoices(player->voices);
    ResetPlayback(player);
    player->stopAtSongEnd = p->passes == XMSOLO_LOOP_FOREVER ? 0 : p->passes;
    player->stopAtOrder = -1;
    player->scratch = p->scratch;
    player->mixer = MixWithOptions;
    player->options = &p->options;
    for (ChannelLevels& levels : p->levels) levels = ChannelLevels{};
    player->tickMarks = p->marks;
    player->tickMarkCapacity = player->mix.blockLength + 1;
    player->tickMarkCount = 0;
    p->blockFill = player->mix.blockLength;  // nothing rendered: the next render starts a block
    p->blockRead = p->blockFill;
    p->framesOut = 0;
    p->restFrame = 0;
    const Module* m = p->module;
    p->startMark = {0, 0, 0, 0, static_cast<int16_t>(m->speed), m->bpm, true};
}

extern "C" {

size_t xmsolo_render_s16(xmsolo_player* player, int16_t* interleaved_stereo, size_t frames) {
    return Render(player, interleaved_stereo, frames,
                  [](int16_t* dest, const float* src, int32_t n) { ConvertToInt16(dest, src, n); });
}

size_t xmsolo_render_f32(xmsolo_player* player, float* interleaved_stereo, size_t frames) {
    return Render(player, interleaved_stereo, frames, [](float* dest, const float* src, int32_t n) {
        for (int32_t i = 0; i < n * FRAME_FLOATS; ++i) dest[i] = src[i] * FULL_SCALE;
    });
}

xmsolo_error xmsolo_set_loops(xmsolo_player* player, int32_t passes) {
    if (player == nullptr || (passes < 1 && passes != XMSOLO_LOOP_FOREVER)) return XMSOLO_ERROR_INVALID_ARGUMENT;
    player->passes = passes;
    Player& p = player->player;
    p.stopAtSongEnd = passes == XMSOLO_LOOP_FOREVER ? 0 : passes;
    // Rendering stopped in front of the tick that restarts the song; a new setting may let it go on.
    if (p.ended && (p.stopAtSongEnd == 0 || p.songEnds + 1 < p.stopAtSongEnd)) p.ended = false;
    return XMSOLO_OK;
}

int32_t xmsolo_loop_count(const xmsolo_player* player) {
    if (player == nullptr) return 0;
    // A restart inside the block being handed out counts once its first frame has been handed out.
    const Player& p = player->player;
    return p.songEnds - (p.songEnds > 0 && p.lastSongEndFrame >= player->framesOut ? 1 : 0);
}

int xmsolo_ended(const xmsolo_player* player) {
    // Ended means nothing more will come: the engine has stopped and every rendered frame is handed out.
    return player != nullptr && player->player.ended && player->blockRead == player->blockFill ? 1 : 0;
}

}  // extern "C"
