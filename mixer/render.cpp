// The block renderer: ticks and mixing take turns, then the block becomes clipped 16-bit samples.
#include "mixer/render.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mixer/kernel_choice.h"
#include "mixer/mixer.h"
#include "mixer/settings.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define XMSOLO_RENDER_SSE2 1
#endif

float* mixBuffer = nullptr;
int16_t* outputBuffer = nullptr;
BlockInfo* blockInfo = nullptr;
std::atomic<int32_t> fillBlock{0};
Module* currentModule = nullptr;

namespace {
void* mixArea = nullptr;  // the allocation mixBuffer lies in
}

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
    static const bool wide = ChosenMixKernels() == MIX_KERNELS_AVX512;
    if (wide) i = ConvertWide(dest, src, values);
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

void RenderBlock() {
    Module* module = currentModule;
    const int32_t start = fillBlock.load();
    float* block = mixBuffer + static_cast<size_t>(start) * blockLength * 2;
    ZeroBytes(block, static_cast<size_t>(blockLength) * 8);

    int32_t done = 0;
    int32_t left = module->tickSamplesLeft;
    while (done < blockLength) {
        if (left <= 0) {
            module->tickHandler(module);
            left = module->samplesPerTick;
            // A tick always lasts at least one frame, so rendering can never stall.
            if (left < 1) left = 1;
        }
        const int32_t stretch = left < blockLength - done ? left : blockLength - done;
        MixVoices(block + static_cast<size_t>(done) * 2, stretch);
        done += stretch;
        left -= stretch;
        // Counting frames keeps the clock exact; milliseconds are derived, never summed.
        module->renderedFrames += stretch;
        module->timeMs = static_cast<int32_t>(module->renderedFrames * 1000 / mixRate);
    }

    BlockInfo& info = blockInfo[start];
    info.timeMs.store(module->timeMs);
    info.row.store(static_cast<uint8_t>(module->row));
    info.order.store(static_cast<uint8_t>(module->order));
    module->tickSamplesLeft = left;

    ConvertToInt16(outputBuffer + static_cast<size_t>(start) * blockLength * 2, block, blockLength);

    int32_t next = start + 1;
    if (next >= blockCount) next = 0;
    fillBlock.store(next);
}

bool AllocateBlockInfo() {
    FreeBlockInfo();
    blockInfo = new (std::nothrow) BlockInfo[static_cast<size_t>(blockCount)]();
    return blockInfo != nullptr;
}

bool AllocateOutputBuffer() {
    FreeOutputBuffer();
    outputBuffer = static_cast<int16_t*>(std::calloc(static_cast<size_t>(bufferLength), 4));
    return outputBuffer != nullptr;
}

bool AllocateMixArea() {
    FreeMixArea();
    mixArea = std::calloc(static_cast<size_t>(bufferLength) * 8 + 256, 1);
    if (mixArea == nullptr) return false;
    const uintptr_t address = reinterpret_cast<uintptr_t>(mixArea);
    mixBuffer = reinterpret_cast<float*>((address + 15) & ~uintptr_t{15});
    return true;
}

void FreeBlockInfo() {
    delete[] blockInfo;
    blockInfo = nullptr;
}

void FreeOutputBuffer() {
    std::free(outputBuffer);
    outputBuffer = nullptr;
}

void FreeMixArea() {
    std::free(mixArea);
    mixArea = nullptr;
    mixBuffer = nullptr;
}
