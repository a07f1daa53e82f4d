// Mixed frames as the program hands them out: cleared buffers, and the conversion of mixed float frames to
// clipped 16-bit samples.
#include "mixer/output.h"

#include <cmath>
#include <cstring>

#include "mixer/kernel_choice.h"
#include "mixer/mix_voices_avx2.h"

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

