// The mixer of a library player: mutes, levels, interpolation, ramping and pitch around the voice mixer.
#include <cstdint>
#include <cstring>

#include "mixer/mixer.h"
#include "mixer/output.h"
#include "mixer/render_options.h"
#include "mixer/voice_mixing.h"
#include "render/mix_options.h"
#include "replay/player.h"

namespace {

// Kernels that mix nothing: the position moves as the mixing kernels move it, and the ramp gains grow
// by the same double-precision steps, so the voice ends in the state mixing would have left.
int64_t SkipUnramped(float*, const int16_t*, int64_t p, uint64_t step, int32_t frames, float, float) {
    return frames > 0 ? static_cast<int64_t>(mixing::PositionAfter(static_cast<uint64_t>(p), step, frames)) : p;
}

int64_t SkipRamped(float*, const int16_t*, int64_t p, uint64_t step, int32_t frames, double& left, double& right,
                   double leftStep, double rightStep) {
    for (int32_t k = 0; k < frames; ++k) {
        left += leftStep;
        right += rightStep;
    }
    return frames > 0 ? static_cast<int64_t>(mixing::PositionAfter(static_cast<uint64_t>(p), step, frames)) : p;
}

bool IsMuted(uint32_t muted, int32_t voice) { return ((muted >> (voice % MAX_CHANNELS)) & 1u) != 0; }

void MixTable(const RenderOptions* o, Voice* voices, const MixSettings& mix, float* dest, int32_t frames) {
    if (o == nullptr || o->interpolation == INTERPOLATION_LINEAR)
        MixVoices(voices, mix, dest, frames);
    else
        MixVoicesInterpolated(o->interpolation, voices, mix, dest, frames);
}

// Without ramping a voice takes its gains at once: it is always settled.
void Settle(Voice& v) {
    v.rampFramesLeft = 0;
    v.rampLeftStep = 0.0f;
    v.rampRightStep = 0.0f;
    v.rampLeftTarget = v.leftVolume;
    v.rampRightTarget = v.rightVolume;
    v.rampLeftCurrent = static_cast<uint32_t>(v.leftVolume) * 256u;
    v.rampRightCurrent = static_cast<uint32_t>(v.rightVolume) * 256u;
}

// Peaks and sums of squares in eight lanes (four frames), which the compiler can keep in vector
// registers; float sums over one block are far more exact than a meter needs.
constexpr int32_t LEVEL_LANES = 8;

void AddLevels(ChannelLevels& levels, const float* frames, int32_t count) {
    float peak[LEVEL_LANES] = {};
    float sum[LEVEL_LANES] = {};
    const int32_t values = count * 2;
    int32_t i = 0;
    for (; i + LEVEL_LANES <= values; i += LEVEL_LANES) {
        for (int32_t k = 0; k < LEVEL_LANES; ++k) {
            const float x = frames[i + k];
            const float magnitude = x < 0.0f ? -x : x;
            peak[k] = magnitude > peak[k] ? magnitude : peak[k];
            sum[k] += x * x;
        }
    }
    for (; i < values; ++i) {
        const float x = frames[i];
        const float magnitude = x < 0.0f ? -x : x;
        peak[i & 1] = magnitude > peak[i & 1] ? magnitude : peak[i & 1];
        sum[i & 1] += x * x;
    }
    for (int32_t k = 0; k < LEVEL_LANES; ++k) {
        const int side = k & 1;  // even values are left
        if (peak[k] > levels.peak[side]) levels.peak[side] = peak[k];
        levels.sumSquares[side] += sum[k];
    }
}

// A voice that adds nothing: free, or settled at zero gains.
bool Inaudible(const Voice& v) {
    return v.sample == nullptr || (v.leftVolume == 0 && v.rightVolume == 0 && v.rampLeftCurrent == 0 &&
                                   v.rampRightCurrent == 0 && v.rampFramesLeft == 0);
}

// Each audible channel's voices, copied, are mixed alone into the scratch frames, which then hold exactly
// what that channel adds to the output; the voices themselves are mixed afterwards as always, so the
// output does not depend on whether anyone measures.
void MeasureLevels(Player* player, const RenderOptions* o, int32_t frames) {
    static_assert(MIXED_VOICES == 2 * MAX_CHANNELS, "channel k owns voices k and k + 32");
    Voice alone[MIXED_VOICES];
    for (Voice& v : alone) v.sample = nullptr;
    for (int32_t k = 0; k < MAX_CHANNELS; ++k) {
        ChannelLevels& levels = player->levels[k];
        levels.frames += frames;
        const Voice& a = player->voices[k];
        const Voice& b = player->voices[k + MAX_CHANNELS];
        if (IsMuted(player->mutedChannels, k) || (Inaudible(a) && Inaudible(b))) continue;
        alone[k] = a;
        alone[k + MAX_CHANNELS] = b;
        ZeroBytes(player->scratch, static_cast<size_t>(frames) * FRAME_FLOATS * sizeof(float));
        MixTable(o, alone, player->mix, player->scratch, frames);
        AddLevels(levels, player->scratch, frames);
        alone[k].sample = nullptr;
        alone[k + MAX_CHANNELS].sample = nullptr;
    }
}

}  // namespace

void AdvanceVoice(Voice& voice, const MixSettings& mix, float* dest, int32_t frames) {
    if (voice.sample == nullptr || frames <= 0) return;
    mixing::MixVoice<SkipUnramped, SkipRamped, true>(voice, mix, dest, frames);
}

void MixWithOptions(Player* player, float* dest, int32_t frames) {
    const RenderOptions* o = player->options;
    const uint32_t muted = player->mutedChannels;
    Voice* voices = player->voices;
    if ((o == nullptr || !ChangesMixing(*o)) && player->levels == nullptr && muted == 0) {
        MixVoices(voices, player->mix, dest, frames);
        return;
    }
    if (o != nullptr && o->interpolation == INTERPOLATION_LINEAR) o = nullptr;  // only the kernels differ
    const RenderOptions* options = player->options;

    if (options != nullptr && !options->ramping)
        for (int32_t i = 0; i < MIXED_VOICES; ++i) Settle(voices[i]);

    // The pitch factor scales each voice's speed for this stretch; the replay engine sets it afresh when
    // the pitch changes, so the voice keeps its own.
    uint64_t speeds[MIXED_VOICES];
    const bool pitched = options != nullptr && options->pitchFactor != 1.0;
    if (pitched) {
        for (int32_t i = 0; i < MIXED_VOICES; ++i) {
            Voice& v = voices[i];
            speeds[i] = static_cast<uint64_t>(static_cast<uint32_t>(v.speedInteger)) << 32 | v.speedFraction;
            double scaled = static_cast<double>(speeds[i]) * options->pitchFactor;
            if (scaled > 4503599627370496.0) scaled = 4503599627370496.0;  // 2^20 frames per frame at most
            const auto units = static_cast<uint64_t>(scaled);
            v.speedInteger = static_cast<int32_t>(units >> 32);
            v.speedFraction = static_cast<uint32_t>(units);
        }
    }

    if (player->levels != nullptr && player->scratch != nullptr) MeasureLevels(player, o, frames);

    Sample* held[MIXED_VOICES];
    for (int32_t i = 0; i < MIXED_VOICES; ++i) {
        held[i] = IsMuted(muted, i) ? voices[i].sample : nullptr;
        if (held[i] != nullptr) voices[i].sample = nullptr;
    }
    MixTable(o, voices, player->mix, dest, frames);
    for (int32_t i = 0; i < MIXED_VOICES; ++i) {
        if (held[i] == nullptr) continue;
        voices[i].sample = held[i];
        AdvanceVoice(voices[i], player->mix, dest, frames);
    }

    if (pitched) {
        for (int32_t i = 0; i < MIXED_VOICES; ++i) {
            voices[i].speedInteger = static_cast<int32_t>(speeds[i] >> 32);
            voices[i].speedFraction = static_cast<uint32_t>(speeds[i]);
        }
    }
}
