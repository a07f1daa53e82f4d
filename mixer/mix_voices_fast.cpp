// The voice mixer as the player runs it: the shared per-voice driver with kernels that mix two frames
// per step in SSE2 registers. They compute exactly what the reference kernels compute, value for value
// and in the same order of operations, so the mix is bit-identical; only the way there is shorter.
//
// Two facts make the kernels possible:
// - Positions form an arithmetic progression. A step drops the lowest fraction bit and adds the
//   speed s, so from the second frame on every position has s's lowest bit and the next one is
//   this one plus s with that bit cleared. Reading ignores the lowest bit (the weight uses the top
//   31 fraction bits), so frame k reads at (P0 with its lowest bit cleared) + k * (s with its lowest
//   bit cleared), and the position after n >= 1 frames is that for k = n, plus s's lowest bit.
// - A frame with both gains 0 adds a signed zero to every float, which leaves any value but -0
//   unchanged, and the mix buffer never holds -0: it starts as zero bytes (+0), and a sum of +0 and
//   -0 or of two opposite values rounds to +0. So a silent voice (one faded out after a hand-over
//   that keeps looping) only moves its position.
#include <cstdint>
#include <cstring>

#include "mixer/mixer.h"
#include "mixer/voice.h"
#include "mixer/voice_mixing.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define XMSOLO_MIX_SSE2 1
#endif

namespace {

using mixing::TWO_POW_MINUS_31;

// Where a run of frames ends: the position after frames >= 1 steps from p.
inline uint64_t PositionAfter(uint64_t p, uint64_t step, int32_t frames) {
    const uint64_t even = step & ~uint64_t{1};
    return (p & ~uint64_t{1}) + static_cast<uint64_t>(frames) * even + (step & 1);
}

#ifdef XMSOLO_MIX_SSE2

// The interpolated values of two frames read at positions a and b (lowest bits already clear):
// v = s0 + t * (s1 - s0) with t = (fraction >> 1) * 2^-31, in double precision, exact.
inline __m128d InterpolatePair(const int16_t* data, uint64_t a, uint64_t b) {
    int32_t wordA;
    int32_t wordB;
    // Both frames of a pair sit next to each other: one 32-bit load takes s0 and s1.
    std::memcpy(&wordA, data + static_cast<int32_t>(a >> 32), 4);
    std::memcpy(&wordB, data + static_cast<int32_t>(b >> 32), 4);
    __m128i w = _mm_unpacklo_epi32(_mm_cvtsi32_si128(wordA), _mm_cvtsi32_si128(wordB));
    w = _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16);             // s0a s1a s0b s1b as int32
    const __m128i s0 = _mm_shuffle_epi32(w, _MM_SHUFFLE(3, 1, 2, 0));  // s0a s0b s1a s1b
    const __m128i diff = _mm_sub_epi32(_mm_unpackhi_epi64(s0, s0), s0);
    const __m128i weight = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(static_cast<uint32_t>(a) >> 1)),
                                              _mm_cvtsi32_si128(static_cast<int32_t>(static_cast<uint32_t>(b) >> 1)));
    const __m128d t = _mm_mul_pd(_mm_cvtepi32_pd(weight), _mm_set1_pd(TWO_POW_MINUS_31));
    return _mm_add_pd(_mm_cvtepi32_pd(s0), _mm_mul_pd(t, _mm_cvtepi32_pd(diff)));
}

// The same for one frame, in the low lane.
inline __m128d InterpolateOne(const int16_t* data, uint64_t a) {
    const int32_t i = static_cast<int32_t>(a >> 32);
    const __m128i s0 = _mm_cvtsi32_si128(data[i]);
    const __m128i diff = _mm_cvtsi32_si128(data[i + 1] - data[i]);
    const __m128i weight = _mm_cvtsi32_si128(static_cast<int32_t>(static_cast<uint32_t>(a) >> 1));
    const __m128d t = _mm_mul_sd(_mm_cvtepi32_pd(weight), _mm_set_sd(TWO_POW_MINUS_31));
    return _mm_add_sd(_mm_cvtepi32_pd(s0), _mm_mul_sd(t, _mm_cvtepi32_pd(diff)));
}

// One stereo frame: both floats become single(float + v * gain), v in both lanes.
inline __m128 AddFrame(__m128 frame, __m128d v, __m128d gains) {
    return _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(frame), _mm_mul_pd(v, gains)));
}

// Pairs of unramped frames read at a, a + even, a + 2 * even, ...; returns the next read position.
inline uint64_t MixPairs(float* dest, const int16_t* data, uint64_t a, uint64_t even, int32_t frames, __m128d gains) {
    const uint64_t twice = even * 2;
    uint64_t b = a + even;
    for (int32_t k = 0; k < frames; k += 2) {
        const __m128d v = InterpolatePair(data, a, b);
        const __m128 pair = _mm_loadu_ps(dest);
        const __m128 first = AddFrame(pair, _mm_unpacklo_pd(v, v), gains);
        const __m128 second = AddFrame(_mm_movehl_ps(pair, pair), _mm_unpackhi_pd(v, v), gains);
        _mm_storeu_ps(dest, _mm_movelh_ps(first, second));
        dest += 4;
        a += twice;
        b += twice;
    }
    return a;
}

int64_t MixUnrampedFast(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames, float left,
                        float right) {
    if (frames <= 0) return p;
    const uint64_t end = PositionAfter(static_cast<uint64_t>(p), step, frames);
    if (left == 0.0f && right == 0.0f) return static_cast<int64_t>(end);
    MixPairs(dest, data, static_cast<uint64_t>(p) & ~uint64_t{1}, step & ~uint64_t{1}, frames, _mm_set_pd(right, left));
    return static_cast<int64_t>(end);
}

int64_t MixRampedFast(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames, double& left,
                      double& right, double leftStep, double rightStep) {
    if (frames <= 0) return p;
    const uint64_t end = PositionAfter(static_cast<uint64_t>(p), step, frames);
    if (left == 0.0 && right == 0.0 && leftStep == 0.0 && rightStep == 0.0) return static_cast<int64_t>(end);
    const uint64_t even = step & ~uint64_t{1};
    const uint64_t twice = even * 2;
    uint64_t a = static_cast<uint64_t>(p) & ~uint64_t{1};
    uint64_t b = a + even;
    __m128d gains = _mm_set_pd(right, left);
    const __m128d steps = _mm_set_pd(rightStep, leftStep);
    int32_t k = 0;
    for (; k + 2 <= frames; k += 2) {
        const __m128d v = InterpolatePair(data, a, b);
        const __m128 pair = _mm_loadu_ps(dest);
        const __m128 first = AddFrame(pair, _mm_unpacklo_pd(v, v), gains);
        gains = _mm_add_pd(gains, steps);
        const __m128 second = AddFrame(_mm_movehl_ps(pair, pair), _mm_unpackhi_pd(v, v), gains);
        gains = _mm_add_pd(gains, steps);
        _mm_storeu_ps(dest, _mm_movelh_ps(first, second));
        dest += 4;
        a += twice;
        b += twice;
    }
    if (k < frames) {
        const __m128d v = InterpolateOne(data, a);
        const __m128 frame = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(dest)));
        _mm_store_sd(reinterpret_cast<double*>(dest), _mm_castps_pd(AddFrame(frame, _mm_unpacklo_pd(v, v), gains)));
        gains = _mm_add_pd(gains, steps);
    }
    _mm_storel_pd(&left, gains);
    _mm_storeh_pd(&right, gains);
    return static_cast<int64_t>(end);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define XMSOLO_MIX_WIDE 1
// Some compilers warn about the placeholder values inside the AVX-512 intrinsics themselves.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

// Eight frames per step with AVX-512, for processors that have it (chosen at run time); the
// arithmetic is the same as in the SSE2 kernel, lane by lane (no fused multiply-add: contraction is
// off everywhere). The sample words of eight frames lie within a few frames of each other at usual
// speeds, so one load takes them all and a word permute hands each frame its s0 and s1; faster
// voices, and the pairs left over, go through the SSE2 loop.
__attribute__((target("avx2,avx512f,avx512dq,avx512vl,avx512bw"))) int64_t MixUnrampedAvx512(
    float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames, float left, float right) {
    if (frames <= 0) return p;
    const uint64_t end = PositionAfter(static_cast<uint64_t>(p), step, frames);
    if (left == 0.0f && right == 0.0f) return static_cast<int64_t>(end);
    const uint64_t even = step & ~uint64_t{1};
    uint64_t a = static_cast<uint64_t>(p) & ~uint64_t{1};
    // Frames 0..7 of a step read from frames base .. base + span + 1, base being the lowest of them.
    const bool backward = (step >> 63) != 0;
    const uint64_t magnitude = backward ? ~even + 1 : even;
    const uint64_t span = magnitude < (uint64_t{5} << 32) ? (7 * magnitude + 0xffffffffu) >> 32 : 64;
    int32_t octets = 0;
    if (span <= 30) {
        octets = frames & ~7;
        const uint64_t lowestOffset = backward ? 7 * even : 0;
        const __mmask32 window = static_cast<__mmask32>((uint64_t{1} << (span + 2)) - 1);
        const __m512d gains = _mm512_setr_pd(left, right, left, right, left, right, left, right);
        const __m512d scale = _mm512_set1_pd(TWO_POW_MINUS_31);
        const __m512i firstHalf = _mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3);
        const __m512i secondHalf = _mm512_setr_epi64(4, 4, 5, 5, 6, 6, 7, 7);
        const __m256i nextWord = _mm256_set1_epi32(0x10000);
        __m512i positions = _mm512_add_epi64(_mm512_set1_epi64(static_cast<int64_t>(a)),
                                             _mm512_mullo_epi64(_mm512_set1_epi64(static_cast<int64_t>(even)),
                                                                _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7)));
        const __m512i advance = _mm512_set1_epi64(static_cast<int64_t>(8 * even));
        for (int32_t k = 0; k < octets; k += 8) {
            const int32_t base = static_cast<int32_t>((a + lowestOffset) >> 32);
            const __m512i words = _mm512_maskz_loadu_epi16(window, data + base);
            // Word indices s0 = i - base and s1 = i - base + 1, side by side in each 32-bit lane.
            const __m256i relative = _mm256_sub_epi32(_mm512_cvtepi64_epi32(_mm512_srli_epi64(positions, 32)),
                                                      _mm256_set1_epi32(base));
            const __m256i pairIndex =
                _mm256_add_epi32(_mm256_or_si256(relative, _mm256_slli_epi32(relative, 16)), nextWord);
            const __m256i pairs =
                _mm512_castsi512_si256(_mm512_permutexvar_epi16(_mm512_zextsi256_si512(pairIndex), words));
            const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16);
            const __m256i diff = _mm256_sub_epi32(_mm256_srai_epi32(pairs, 16), s0);
            const __m256i weight = _mm256_srli_epi32(_mm512_cvtepi64_epi32(positions), 1);
            const __m512d t = _mm512_mul_pd(_mm512_cvtepi32_pd(weight), scale);
            const __m512d v = _mm512_add_pd(_mm512_cvtepi32_pd(s0), _mm512_mul_pd(t, _mm512_cvtepi32_pd(diff)));
            const __m512 out = _mm512_loadu_ps(dest);
            const __m512d low = _mm512_add_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(out)),
                                              _mm512_mul_pd(_mm512_permutexvar_pd(firstHalf, v), gains));
            const __m512d high = _mm512_add_pd(_mm512_cvtps_pd(_mm512_extractf32x8_ps(out, 1)),
                                               _mm512_mul_pd(_mm512_permutexvar_pd(secondHalf, v), gains));
            _mm512_storeu_ps(dest, _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(low)),
                                                      _mm512_cvtpd_ps(high), 1));
            dest += 16;
            a += 8 * even;
            positions = _mm512_add_epi64(positions, advance);
        }
    }
    MixPairs(dest, data, a, even, frames - octets, _mm_set_pd(right, left));
    return static_cast<int64_t>(end);
}

#pragma GCC diagnostic pop
#endif  // wide kernels

#else  // no SSE2: the same progression of positions, one frame at a time

inline double Interpolate(const int16_t* data, uint64_t a) {
    const int32_t i = static_cast<int32_t>(a >> 32);
    const double s0 = data[i];
    const double s1 = data[i + 1];
    const double t = static_cast<double>(static_cast<uint32_t>(a) >> 1) * TWO_POW_MINUS_31;
    return s0 + t * (s1 - s0);
}

int64_t MixUnrampedFast(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames, float left,
                        float right) {
    if (frames <= 0) return p;
    const uint64_t end = PositionAfter(static_cast<uint64_t>(p), step, frames);
    if (left == 0.0f && right == 0.0f) return static_cast<int64_t>(end);
    const uint64_t even = step & ~uint64_t{1};
    uint64_t a = static_cast<uint64_t>(p) & ~uint64_t{1};
    for (int32_t k = 0; k < frames; ++k) {
        const double v = Interpolate(data, a);
        dest[0] = static_cast<float>(dest[0] + v * left);
        dest[1] = static_cast<float>(dest[1] + v * right);
        dest += 2;
        a += even;
    }
    return static_cast<int64_t>(end);
}

int64_t MixRampedFast(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames, double& left,
                      double& right, double leftStep, double rightStep) {
    if (frames <= 0) return p;
    const uint64_t end = PositionAfter(static_cast<uint64_t>(p), step, frames);
    if (left == 0.0 && right == 0.0 && leftStep == 0.0 && rightStep == 0.0) return static_cast<int64_t>(end);
    const uint64_t even = step & ~uint64_t{1};
    uint64_t a = static_cast<uint64_t>(p) & ~uint64_t{1};
    for (int32_t k = 0; k < frames; ++k) {
        const double v = Interpolate(data, a);
        dest[0] = static_cast<float>(dest[0] + v * left);
        dest[1] = static_cast<float>(dest[1] + v * right);
        left += leftStep;
        right += rightStep;
        dest += 2;
        a += even;
    }
    return static_cast<int64_t>(end);
}

#endif

}  // namespace

bool MixKernelsAvailable(MixKernels kernels) {
    if (kernels == MIX_KERNELS_BASELINE) return true;
#ifdef XMSOLO_MIX_WIDE
    if (kernels == MIX_KERNELS_AVX512) {
        static const bool present = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                                    __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
        return present;
    }
#endif
    return false;
}

void MixVoicesWith(MixKernels kernels, float* dest, int32_t frames) {
    if (frames <= 0) return;
#ifdef XMSOLO_MIX_WIDE
    if (kernels == MIX_KERNELS_AVX512 && MixKernelsAvailable(MIX_KERNELS_AVX512)) {
        for (int i = 0; i < MIXED_VOICES; ++i) {
            if (voices[i].sample != nullptr) mixing::MixVoice<MixUnrampedAvx512, MixRampedFast>(voices[i], dest, frames);
        }
        return;
    }
#endif
    for (int i = 0; i < MIXED_VOICES; ++i) {
        if (voices[i].sample != nullptr) mixing::MixVoice<MixUnrampedFast, MixRampedFast>(voices[i], dest, frames);
    }
}

void MixVoices(float* dest, int32_t frames) {
    static const MixKernels widest =
        MixKernelsAvailable(MIX_KERNELS_AVX512) ? MIX_KERNELS_AVX512 : MIX_KERNELS_BASELINE;
    MixVoicesWith(widest, dest, frames);
}
