// What the song is, and what each channel is doing.
#include <cstdlib>

#include "api/player_record.h"
#include "api/scan_budget.h"
#include "render/render.h"
#include "replay/replay.h"
#include "replay/internal.h"

namespace {

// A tick of the tracker's own clock: 2.5 / BPM seconds.
double TickSeconds(int32_t bpm) { return 2.5 / (bpm < 1 ? 1 : bpm); }

struct PassLength {
    int64_t frames;  // at the player's rate, as rendering counts them
    double seconds;  // in the tracker's own time: 2.5 / BPM seconds per tick
};

// One pass of the song, found by running its ticks without mixing. A second player runs them on the same
// song; the song's own playback state is put back after. False when there is no memory.
bool MeasurePass(const xmsolo_player* player, PassLength* pass) {
    Module* module = player->module;
    const Module saved = *module;
    auto* scan = static_cast<Player*>(std::calloc(1, sizeof(Player)));
    if (scan == nullptr) return false;
    InitPlayer(scan, module, player->player.mix.mixRate);
    scan->effects = player->player.effects;
    scan->timingOnly = true;
    ResetPlayback(scan);
    const int32_t rate = scan->mix.mixRate;
    const int64_t longest = SCAN_LONGEST_SECONDS * rate;
    // As the renderer counts: a tick lasts the frames set when it ran, and the pass ends in front of the
    // tick that moves the song back. Only a row's first tick can move the song on or change the tempo,
    // so the ticks between it and the row's last tick are counted, not run. The seconds add up the ticks
    // of each row at its tempo.
    int64_t frames = 0;
    int64_t rowsRead = 0;
    double seconds = 0.0;
    while (frames < longest && !SongEndsAtNextTick(module)) {
        if (ReadsRowAtNextTick(scan)) rowsRead += 1;
        if (!ScanWithinBudget(rowsRead, frames, rate)) {
            frames = longest;
            break;
        }
        module->tickHandler(scan);
        const int64_t tickFrames = module->samplesPerTick < 1 ? 1 : module->samplesPerTick;
        int64_t ticks = 1;
        if (module->tick != 0) {
            const int32_t last = RowTicks(scan) - 1;
            const int32_t passedOver = last > module->tick ? last - module->tick : 0;
            module->tick += passedOver;
            module->tickHandler(scan);  // the row's last tick, which moves the song on
            ticks += passedOver + 1;
        }
        frames += ticks * tickFrames;
        seconds += static_cast<double>(ticks) * TickSeconds(module->bpm);
    }
    *module = saved;
    std::free(scan);
    pass->frames = frames < longest ? frames : longest;
    pass->seconds = frames < longest ? seconds : static_cast<double>(SCAN_LONGEST_SECONDS);
    return true;
}

}  // namespace

extern "C" {

xmsolo_error xmsolo_get_song_info(const xmsolo_player* player, xmsolo_song_info* info) {
    if (player == nullptr || info == nullptr) return XMSOLO_ERROR_INVALID_ARGUMENT;
    const Module* m = player->module;
    *info = xmsolo_song_info{};
    info->name = m->name;
    info->tracker = m->tracker;
    info->channels = m->channelCount;
    info->song_length = m->songLength;
    info->restart_position = m->restartPosition;
    info->patterns = m->patternCount;
    info->instruments = m->instrumentCount;
    info->default_speed = m->defaultSpeed;
    info->default_bpm = m->defaultBpm;
    info->linear_frequencies = HasLinearTable(m) ? 1 : 0;
    info->rate = player->player.mix.mixRate;
    info->missing_instruments = m->missingInstruments;
    info->missing_samples = m->missingSamples;
    info->truncated = m->missingInstruments > 0 || m->missingSamples > 0 ? 1 : 0;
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

int64_t xmsolo_get_duration_frames(const xmsolo_player* player) {
    if (player == nullptr) return -1;
    PassLength pass;
    return MeasurePass(player, &pass) ? pass.frames : -1;
}

double xmsolo_get_duration_seconds(const xmsolo_player* player) {
    if (player == nullptr) return -1.0;
    PassLength pass;
    return MeasurePass(player, &pass) ? pass.seconds : -1.0;
}

xmsolo_error xmsolo_get_channel_state(const xmsolo_player* player, int32_t channel, xmsolo_channel_state* state) {
    if (player == nullptr || state == nullptr || channel < 0 || channel >= ProcessedChannelCount(player->module))
        return XMSOLO_ERROR_INVALID_ARGUMENT;
    const Player& p = player->player;
    const Channel& c = p.channels[channel];
    const bool started = p.triggerCount[channel] != 0;
    *state = xmsolo_channel_state{};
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
