// What the song is, and what each channel is doing.
#include <cstdlib>

#include "api/player_record.h"
#include "api/scan_budget.h"
#include "mixer/render.h"
#include "replay/replay.h"
#include "replay/internal.h"

namespace {

// True when the scan's next tick reads a pattern row: the work a duration costs is one row read each.
bool ReadsRow(const Player* scan) {
    return scan->module->tick == 0 && (scan->effects != EFFECTS_FULL || scan->full.delayLeft == 0);
}

}  // namespace

extern "C" {

xmsolo_error xmsolo_get_song_info(const xmsolo_player* player, xmsolo_song_info* info) {
    if (player == nullptr || info == nullptr) return XMSOLO_ERROR_INVALID_ARGUMENT;
    const Module* m = player->module;
    info->name = m->name;
    info->channels = m->channelCount;
    info->song_length = m->songLength;
    info->restart_position = m->restartPosition;
    info->patterns = m->patternCount;
    info->instruments = m->instrumentCount;
    info->default_speed = m->defaultSpeed;
    info->default_bpm = m->defaultBpm;
    info->linear_frequencies = HasLinearTable(m) ? 1 : 0;
    info->rate = player->player.mix.mixRate;
    return XMSOLO_OK;
}

const char* xmsolo_instrument_name(const xmsolo_player* player, int32_t index) {
    if (player == nullptr || index < 0 || index >= player->module->instrumentCount) return nullptr;
    return player->module->instruments[index].name;
}

int32_t xmsolo_order_pattern(const xmsolo_player* player, int32_t order) {
    if (player == nullptr || order < 0 || order >= player->module->songLength) return -1;
    return player->module->orderTable[order];
}

int64_t xmsolo_get_duration_frames(xmsolo_player* player) {
    if (player == nullptr) return -1;
    // A second player runs the ticks on the same song; the song's own playback state is put back after.
    Module* module = player->module;
    const Module saved = *module;
    auto* scan = static_cast<Player*>(std::calloc(1, sizeof(Player)));
    if (scan == nullptr) return -1;
    InitPlayer(scan, module, player->player.mix.mixRate);
    scan->effects = player->player.effects;
    scan->timingOnly = true;
    ResetPlayback(scan);
    const int32_t rate = scan->mix.mixRate;
    const int64_t longest = SCAN_LONGEST_SECONDS * rate;
    // As the renderer counts: a tick lasts the frames set when it ran, and the pass ends in front of the
    // tick that moves the song back. Only a row's first tick can move the song on or change the tempo,
    // so the ticks between it and the row's last tick are counted, not run.
    int64_t frames = 0;
    int64_t rowsRead = 0;
    while (frames < longest && !SongEndsAtNextTick(module)) {
        if (ReadsRow(scan)) rowsRead += 1;
        if (!ScanWithinBudget(rowsRead, frames, rate)) {
            frames = longest;
            break;
        }
        module->tickHandler(scan);
        const int64_t tickFrames = module->samplesPerTick < 1 ? 1 : module->samplesPerTick;
        frames += tickFrames;
        if (module->tick == 0) continue;
        const int32_t last = RowTicks(scan) - 1;
        const int32_t passedOver = last > module->tick ? last - module->tick : 0;
        module->tick += passedOver;
        module->tickHandler(scan);  // the row's last tick, which moves the song on
        frames += (passedOver + 1) * tickFrames;
    }
    *module = saved;
    std::free(scan);
    return frames < longest ? frames : longest;
}

xmsolo_error xmsolo_get_channel_state(const xmsolo_player* player, int32_t channel, xmsolo_channel_state* state) {
    if (player == nullptr || state == nullptr || channel < 0 || channel >= ProcessedChannelCount(player->module))
        return XMSOLO_ERROR_INVALID_ARGUMENT;
    const Player& p = player->player;
    const Channel& c = p.channels[channel];
    const bool started = p.triggerCount[channel] != 0;
    state->note = started ? c.note : -1;
    state->instrument = started ? c.instrument + 1 : 0;
    state->volume = c.volume;
    state->pan = c.pan;
    const Voice* voice = c.voice;
    state->voice_volume = voice == nullptr ? 0 : voice->volume;
    state->active = voice != nullptr && voice->sample != nullptr && voice->volume > 0 ? 1 : 0;
    state->muted = ((p.mutedChannels >> channel) & 1u) != 0 ? 1 : 0;
    state->last_trigger_frame = p.triggerFrame[channel];
    state->triggers = p.triggerCount[channel];
    return XMSOLO_OK;
}

xmsolo_error xmsolo_set_channel_muted(xmsolo_player* player, int32_t channel, int muted) {
    if (player == nullptr || channel < 0 || channel >= ProcessedChannelCount(player->module))
        return XMSOLO_ERROR_INVALID_ARGUMENT;
    const uint32_t bit = 1u << channel;
    if (muted != 0)
        player->player.mutedChannels |= bit;
    else
        player->player.mutedChannels &= ~bit;
    return XMSOLO_OK;
}

}  // extern "C"
