// Render settings and levels of a player.
#include <cmath>

#include "api/player_record.h"

namespace {

// Validates render settings and stores them in the player's RenderOptions, reads them back, and
// turns on, clears and reports the per-channel level sums. A setter that meets an unknown key, an
// out-of-range or non-whole value, or NaN returns an invalid-argument error and leaves the setting
// as it was. Changes to volume ramping, tempo and pitch also drop the seek chart through
// ForgetSeekMap, so that later seeks chart again under the new setting. Levels are only gathered
// while player->player.levels points at the player's own array.
constexpr double MAX_SEPARATION_PERCENT = 200.0;
constexpr double MIN_GAIN_DB = -96.0;
constexpr double MAX_GAIN_DB = 36.0;
constexpr double MIN_FACTOR = 1.0 / 16.0;
constexpr double MAX_FACTOR = 16.0;
constexpr float FULL_SCALE = 1.0f / 32768.0f;

bool Within(double value, double low, double high) { return value >= low && value <= high; }  // false for NaN
bool IsWhole(double value) { return std::floor(value) == value; }

}  // namespace

extern "C" {

xmsolo_error xmsolo_set_render_option(xmsolo_player* player, xmsolo_render_option key, double value) {
    if (player == nullptr) return XMSOLO_ERROR_INVALID_ARGUMENT;
    RenderOptions& o = player->options;
    switch (key) {
        case XMSOLO_OPTION_STEREO_SEPARATION:
            // Only whole percents from 0 to 200 are taken: 150 is stored as 150, while 150.5 is
            // rejected.
            if (!Within(value, 0.0, MAX_SEPARATION_PERCENT) || !IsWhole(value)) break;
            o.separationPercent = static_cast<int32_t>(value);
            return XMSOLO_OK;
        case XMSOLO_OPTION_GAIN_DB:
            if (!Within(value, MIN_GAIN_DB, MAX_GAIN_DB)) break;
            o.gainDb = value;
            // Decibels become an amplitude factor, so 20 dB gives 10 and -6 dB gives about 0.501.
            // The dB value is kept as well, so the getter returns exactly what was set.
            o.gain = std::pow(10.0, value / 20.0);
            return XMSOLO_OK;
        case XMSOLO_OPTION_MONO:
            // Only exactly 0 or 1 is accepted, so 0.5 is rejected.
            if (value != 0.0 && value != 1.0) break;
            o.mono = value == 1.0;
            return XMSOLO_OK;
        case XMSOLO_OPTION_INTERPOLATION:
            // Any whole value between the two enum bounds is cast straight to Interpolation.
            if (!Within(value, XMSOLO_INTERPOLATION_NONE, XMSOLO_INTERPOLATION_SINC) || !IsWhole(value)) break;
            o.interpolation = static_cast<Interpolation>(static_cast<int32_t>(value));
            return XMSOLO_OK;
        case XMSOLO_OPTION_VOLUME_RAMPING:
            if (value != 0.0 && value != 1.0) break;
            o.ramping = value == 1.0;
            ForgetSeekMap(player);  // the states charted so far ramp as before
            return XMSOLO_OK;
        case XMSOLO_OPTION_TEMPO_FACTOR:
            if (!Within(value, MIN_FACTOR, MAX_FACTOR)) break;
            o.tempoFactor = value;
            ForgetSeekMap(player);  // the chart counts frames at the old tempo
            return XMSOLO_OK;
        case XMSOLO_OPTION_PITCH_FACTOR:
            if (!Within(value, MIN_FACTOR, MAX_FACTOR)) break;
            o.pitchFactor = value;
            ForgetSeekMap(player);  // the voices charted so far moved at the old pitch
            return XMSOLO_OK;
        default:
            break;
    }
    // Every failed check breaks out of the switch to here.
    return XMSOLO_ERROR_INVALID_ARGUMENT;
}

xmsolo_error xmsolo_get_render_option(const xmsolo_player* player, xmsolo_render_option key, double* value) {
    if (player == nullptr || value == nullptr) return XMSOLO_ERROR_INVALID_ARGUMENT;
    const RenderOptions& o = player->options;
    switch (key) {
        case XMSOLO_OPTION_STEREO_SEPARATION: *value = o.separationPercent; return XMSOLO_OK;
        case XMSOLO_OPTION_GAIN_DB: *value = o.gainDb; return XMSOLO_OK;
        case XMSOLO_OPTION_MONO: *value = o.mono ? 1.0 : 0.0; return XMSOLO_OK;
        case XMSOLO_OPTION_INTERPOLATION: *value = o.interpolation; return XMSOLO_OK;
        case XMSOLO_OPTION_VOLUME_RAMPING: *value = o.ramping ? 1.0 : 0.0; return XMSOLO_OK;
        case XMSOLO_OPTION_TEMPO_FACTOR: *value = o.tempoFactor; return XMSOLO_OK;
        case XMSOLO_OPTION_PITCH_FACTOR: *value = o.pitchFactor; return XMSOLO_OK;
        default: return XMSOLO_ERROR_INVALID_ARGUMENT;
    }
}

xmsolo_error xmsolo_enable_levels(xmsolo_player* player, int enabled) {
    if (player == nullptr) return XMSOLO_ERROR_INVALID_ARGUMENT;
    // The sums are cleared both on enabling and on disabling, so a new enable counts from zero.
    for (ChannelLevels& levels : player->levels) levels = ChannelLevels{};
    player->player.levels = enabled != 0 ? player->levels : nullptr;
    return XMSOLO_OK;
}

xmsolo_error xmsolo_get_channel_levels(const xmsolo_player* player, int32_t channel, xmsolo_channel_levels* levels) {
    // The channel must lie below both the song's channel count and MAX_CHANNELS.
    if (player == nullptr || levels == nullptr || channel < 0 || channel >= player->module->channelCount ||
        channel >= MAX_CHANNELS)
        return XMSOLO_ERROR_INVALID_ARGUMENT;
    const ChannelLevels& c = player->levels[channel];
    // With no frames counted, the sum is divided by 1 instead of 0.
    const double frames = c.frames > 0 ? static_cast<double>(c.frames) : 1.0;
    *levels = xmsolo_channel_levels{};
    // Peaks are scaled by 1/32768, so a peak of 16384 reads as 0.5.
    levels->peak_left = c.peak[0] * FULL_SCALE;
    levels->peak_right = c.peak[1] * FULL_SCALE;
    levels->rms_left = static_cast<float>(std::sqrt(c.sumSquares[0] / frames)) * FULL_SCALE;
    levels->rms_right = static_cast<float>(std::sqrt(c.sumSquares[1] / frames)) * FULL_SCALE;
    return XMSOLO_OK;
}

}  // extern "C"
