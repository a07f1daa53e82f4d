// The block renderer: ticks and mixing take turns, then the block becomes clipped 16-bit samples.
#include "mixer/render.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mixer/kernel_choice.h"
#include "mixer/mix_voices_avx2.h"
#include "mixer/mixer.h"
#include "mixer/settings.h"
#include "replay/player.h"
#include "replay/channel.h"
#include "replay/replay.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define XMSOLO_RENDER_SSE2 1
#endif

void ZeroBytes(void* ptr, size_t count) {
    if (ptr != nullptr && count != 0) std::memset(ptr, 0, count);
}

#if defined(XMSOLO_RENDER_SSE2) && defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define XMSOLO_RENDER_WIDE 1
// Some compilers warn about the placeholder values inside the AVX-512 intrinsics themselves.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

namespace {
// 32 values per step where the mixer takes its AVX-512 kernels (see ChosenMixKernels); the same
// clamp and the same rounding as below. Returns how many values it converted.
__attribute__((target("avx512f"))) int32_t ConvertWide(int16_t* dest, const float* src, int32_t values) {
    const __m512 high = _mm512_set1_ps(32767.0f);
    const __m512 low = _mm512_set1_ps(-32768.0f);
    int32_t i = 0;
    for (; i + 32 <= values; i += 32) {
        const __m512 a = _mm512_max_ps(_mm512_min_ps(_mm512_loadu_ps(src + i), high), low);
        const __m512 b = _mm512_max_ps(_mm512_min_ps(_mm512_loadu_ps(src + i + 16), high), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i), _mm512_cvtsepi32_epi16(_mm512_cvtps_epi32(a)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i + 16), _mm512_cvtsepi32_epi16(_mm512_cvtps_epi32(b)));
    }
    return i;
}
}  // namespace
#pragma GCC diagnostic pop
#endif

void ConvertToInt16(int16_t* dest, const float* src, int32_t count) {
    if (count <= 0 || dest == nullptr || src == nullptr) return;
    const int32_t values = count * 2;
    int32_t i = 0;
#ifdef XMSOLO_RENDER_WIDE
    if (ChosenMixKernels() == MIX_KERNELS_AVX512) i = ConvertWide(dest, src, values);
    if (ChosenMixKernels() == MIX_KERNELS_AVX2) i = ConvertToInt16Avx2(dest, src, values);
#endif
    // Clamping first and rounding afterwards gives the same result, since the bounds are integers.
    // Both paths round in the current rounding mode, to nearest with ties to even, as nearbyint does.
#ifdef XMSOLO_RENDER_SSE2
    const __m128 high = _mm_set1_ps(32767.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    for (; i + 8 <= values; i += 8) {
        const __m128 a = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(src + i), high), low);
        const __m128 b = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(src + i + 4), high), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
#endif
    for (; i < values; ++i) {
        float x = src[i];
        if (x > 32767.0f) x = 32767.0f;
        if (x < -32768.0f) x = -32768.0f;
        dest[i] = static_cast<int16_t>(std::nearbyint(x));  // ties to even
    }
}

bool SongEndsAtNextTick(const Module* module) {
    return module->tick == 0 && module->nextOrder >= 0 && module->nextOrder <= module->order;
}

namespace {

// The order the next tick plays: on a row's first tick the pending position takes effect.
int32_t OrderOfNextTick(const Module* module) {
    return module->tick == 0 && module->nextOrder >= 0 ? module->nextOrder : module->order;
}

// True when rendering must stop in front of the next tick.
bool StopsBeforeTick(Player* player) {
    const Module* module = player->module;
    if (player->stopAtOrder >= 0 && module->tick == 0 && OrderOfNextTick(module) == player->stopAtOrder &&
        (module->order != player->stopAtOrder || module->nextOrder >= 0 || player->renderedFrames == 0)) {
        player->reachedOrder = true;
        return true;
    }
    if (SongEndsAtNextTick(module)) {
        if (player->stopAtSongEnd > 0 && player->songEnds + 1 >= player->stopAtSongEnd) {
            player->ended = true;
            return true;
        }
        player->songEnds += 1;
        player->lastSongEndFrame = player->renderedFrames;
    }
    return false;
}

void RunTick(Player* player) {
    Module* module = player->module;
    const int32_t tick = module->tick;
    const bool rowStart = ReadsRowAtNextTick(player);
    module->tickHandler(player);
    player->ticksRun += 1;
    const int32_t count = module->channelCount < 0 ? 0 : (module->channelCount > MAX_CHANNELS ? MAX_CHANNELS : module->channelCount);
    for (int32_t i = 0; i < count; ++i) {
        if ((player->channels[i].updateFlags & UPDATE_TRIGGER) != 0) {
            player->triggerFrame[i] = player->renderedFrames;
            player->triggerCount[i] += 1;
        }
    }
    if (player->tickMarks != nullptr && player->tickMarkCount < player->tickMarkCapacity) {
        player->tickMarks[player->tickMarkCount++] = {player->renderedFrames, static_cast<int16_t>(module->order),
                                                      static_cast<int16_t>(module->row), static_cast<int16_t>(tick),
                                                      static_cast<int16_t>(module->speed), module->bpm, rowStart};
    }
}

// A library player mixes through its own mixer (mutes, levels, render options); the classic one plainly.
void MixStretch(Player* player, float* dest, int32_t frames) {
    if (player->mixer != nullptr)
        player->mixer(player, dest, frames);
    else
        MixVoices(player->voices, player->mix, dest, frames);
}

}  // namespace

int32_t RenderFrames(Player* player, float* dest, int32_t frames) {
    Module* module = player->module;
    if (module == nullptr || frames <= 0 || player->ended) return 0;
    ZeroBytes(dest, static_cast<size_t>(frames) * FRAME_FLOATS * sizeof(float));

    int32_t done = 0;
    int32_t left = module->tickSamplesLeft;
    while (done < frames) {
        if (left <= 0) {
            if (StopsBeforeTick(player)) break;
            RunTick(player);
            left = TickFramesWith(player->options, module->samplesPerTick);
            // A tick always lasts at least one frame, so rendering can never stall.
            if (left < 1) left = 1;
        }
        const int32_t stretch = left < frames - done ? left : frames - done;
        MixStretch(player, dest + static_cast<size_t>(done) * FRAME_FLOATS, stretch);
        done += stretch;
        left -= stretch;
        // Counting frames keeps the clock exact; milliseconds are derived, never summed.
        player->renderedFrames += stretch;
        module->timeMs = static_cast<int32_t>(player->renderedFrames * 1000 / player->mix.mixRate);
    }
    module->tickSamplesLeft = left;
    return done;
}
