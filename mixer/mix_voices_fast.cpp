// The voice mixer as the player runs it: the shared per-voice driver with its shortcuts (silent
// voices only move; an odd unramped frame stays in the kernel when its gains are the steady ones) and
// kernels that mix two frames per step in SSE2 registers, or eight with AVX-512 where the processor
// has it. They compute exactly what the reference kernels compute, value for value and in the same
// order of operations, so the mix is bit-identical; only the way there is shorter.
//
// Positions form an arithmetic progression (see PositionAfter), and reading ignores a position's
// lowest bit (the weight uses the top 31 fraction bits), so frame k of a run reads at (P0 with its
// lowest bit cleared) + k * (the step with its lowest bit cleared): the frames of a run are
// independent of each other and can be mixed side by side.
//
// A frame with both gains 0 adds a signed zero to every float, which leaves any value but -0
// unchanged, so such runs only move the position (the mix buffer never holds -0).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "mixer/mix_voices_avx2.h"
#include "mixer/mixer.h"
#include "mixer/voice.h"
#include "mixer/ramp_sums.h"
#include "mixer/voice_mixing.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define XMSOLO_MIX_SSE2 1
#endif

namespace {

using mixing::TWO_POW_MINUS_31;

using mixing::PositionAfter;

#ifdef XMSOLO_MIX_SSE2

constexpr double TWO_POW_MINUS_32 = 1.0 / 4294967296.0;
constexpr double TWO_POW_32 = 4294967296.0;
constexpr int32_t TWO_POW_52_HIGH = 0x43300000;                          // the high half of 2^52's bits
constexpr double SCALED_OFFSET = 4503599627370496.0 + 140737488355328.0;  // 2^52 + 2^47

// 2^32 v of two frames read at positions a and b (lowest bits clear), v = s0 + t * (s1 - s0) with
// t = (fraction >> 1) * 2^-31 as the reference computes it in double precision (exactly: 48 bits), here
// without a conversion instruction (those share one port with the shifts and are what the mixing waits
// on). With the fraction f = 2^32 t (even) and the sample words made unsigned, u = s + 2^15:
//   2^32 v + 2^47 = u0 * (2^32 - f) + u1 * f = u0 * ~f + u0 + u1 * f,
// an integer below 2^49 that two 32 x 32-bit multiplications give exactly. With 2^52's bits in the high
// half of u0's lane, adding u0 puts it in the mantissa of 2^52: the bits of 2^52 + that integer, and
// subtracting 2^52 + 2^47 leaves 2^32 v exactly. The factor 2^-32 goes into the gains instead:
// (2^32 v) * (2^-32 gain) is the same real product as v * gain, so it rounds to the same double.
// fractions holds a and b as 64-bit lanes (only their low halves count).
inline __m128d ScaledPair(const int16_t* data, uint64_t a, uint64_t b, __m128i fractions) {
    int32_t wordA;
    int32_t wordB;
    // Both frames of a pair sit next to each other: one 32-bit load takes s0 and s1.
    std::memcpy(&wordA, data + static_cast<int32_t>(a >> 32), 4);
    std::memcpy(&wordB, data + static_cast<int32_t>(b >> 32), 4);
    // Per lane: the high half 2^52's high bits, the low half the words made unsigned.
    const int32_t signs = static_cast<int32_t>(0x80008000u);
    const __m128i words = _mm_xor_si128(_mm_unpacklo_epi64(_mm_cvtsi32_si128(wordA), _mm_cvtsi32_si128(wordB)),
                                        _mm_set_epi32(TWO_POW_52_HIGH, signs, TWO_POW_52_HIGH, signs));
    const __m128i u0 = _mm_and_si128(words, _mm_set_epi32(-1, 0xffff, -1, 0xffff));  // 2^52's bits + u0
    const __m128i u1 = _mm_srli_epi64(words, 16);  // u1 in the low half, which is all a multiplication reads
    const __m128i notFractions = _mm_xor_si128(fractions, _mm_set1_epi32(-1));
    const __m128i bits =
        _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(u0, notFractions), u0), _mm_mul_epu32(u1, fractions));
    return _mm_sub_pd(_mm_castsi128_pd(bits), _mm_set1_pd(SCALED_OFFSET));
}

// The same for one frame, in both lanes.
inline __m128d ScaledOne(const int16_t* data, uint64_t a) {
    const __m128i fraction = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(a)));
    return ScaledPair(data, a, a, fraction);
}

// The positions a and b as 64-bit lanes.
inline __m128i PairPositions(uint64_t a, uint64_t b) {
    return _mm_set_epi32(0, static_cast<int32_t>(static_cast<uint32_t>(b)), 0,
                         static_cast<int32_t>(static_cast<uint32_t>(a)));
}

// One stereo frame: both floats become single(float + v * gain), v in both lanes.
inline __m128 AddFrame(__m128 frame, __m128d v, __m128d gains) {
    return _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(frame), _mm_mul_pd(v, gains)));
}

// The same for the frame at dest, read by the conversion itself (no separate load and shuffle).
inline __m128 AddFrameAt(const float* dest, __m128d v, __m128d gains) {
    return AddFrame(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(dest))), v, gains);
}

// Unramped frames read at a, a + even, a + 2 * even, ..., two at a time and a last odd one alone.
inline void MixPairs(float* dest, const int16_t* data, uint64_t a, uint64_t even, int32_t frames, __m128d gains) {
    const uint64_t twice = even * 2;
    uint64_t b = a + even;
    const int32_t pairs = frames & ~1;
    gains = _mm_mul_pd(gains, _mm_set1_pd(TWO_POW_MINUS_32));
    // Only the low 32 bits of each lane count, so the lanes advance by the low half of the step.
    __m128i fractions = PairPositions(a, b);
    const __m128i advance = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(twice)));
    for (int32_t k = 0; k < pairs; k += 2) {
        const __m128d v = ScaledPair(data, a, b, fractions);
        const __m128 first = AddFrameAt(dest, _mm_unpacklo_pd(v, v), gains);
        const __m128 second = AddFrameAt(dest + 2, _mm_unpackhi_pd(v, v), gains);
        _mm_storeu_ps(dest, _mm_movelh_ps(first, second));
        dest += 4;
        a += twice;
        b += twice;
        fractions = _mm_add_epi32(fractions, advance);
    }
    if (frames & 1) {
        const __m128d v = ScaledOne(data, a);
        const __m128 frame = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(dest)));
        _mm_store_sd(reinterpret_cast<double*>(dest), _mm_castps_pd(AddFrame(frame, v, gains)));
    }
}

int64_t MixUnrampedFast(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames, float left,
                        float right) {
    if (frames <= 0) return p;
    const uint64_t end = PositionAfter(static_cast<uint64_t>(p), step, frames);
    if (left == 0.0f && right == 0.0f) return static_cast<int64_t>(end);
    MixPairs(dest, data, static_cast<uint64_t>(p) & ~uint64_t{1}, step & ~uint64_t{1}, frames, _mm_set_pd(right, left));
    return static_cast<int64_t>(end);
}

// The gains and their steps run times 2^-32 (see ScaledPair): every sum rounds as the reference's does,
// as scaling by a power of two commutes with the rounding where all values are normal, and gains that
// come from single-precision values stay far inside that range.
int64_t MixRampedFast(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames, double& left,
                      double& right, double leftStep, double rightStep) {
    if (frames <= 0) return p;
    const uint64_t end = PositionAfter(static_cast<uint64_t>(p), step, frames);
    if (left == 0.0 && right == 0.0 && leftStep == 0.0 && rightStep == 0.0) return static_cast<int64_t>(end);
    const uint64_t even = step & ~uint64_t{1};
    const uint64_t twice = even * 2;
    uint64_t a = static_cast<uint64_t>(p) & ~uint64_t{1};
    uint64_t b = a + even;
    const __m128d scale = _mm_set1_pd(TWO_POW_MINUS_32);
    __m128d gains = _mm_mul_pd(_mm_set_pd(right, left), scale);
    const __m128d steps = _mm_mul_pd(_mm_set_pd(rightStep, leftStep), scale);
    __m128i fractions = PairPositions(a, b);
    const __m128i advance = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(twice)));
    int32_t k = 0;
    for (; k + 2 <= frames; k += 2) {
        const __m128d v = ScaledPair(data, a, b, fractions);
        const __m128 first = AddFrameAt(dest, _mm_unpacklo_pd(v, v), gains);
        gains = _mm_add_pd(gains, steps);
        const __m128 second = AddFrameAt(dest + 2, _mm_unpackhi_pd(v, v), gains);
        gains = _mm_add_pd(gains, steps);
        _mm_storeu_ps(dest, _mm_movelh_ps(first, second));
        dest += 4;
        a += twice;
        b += twice;
        fractions = _mm_add_epi32(fractions, advance);
    }
    if (k < frames) {
        const __m128d v = ScaledOne(data, a);
        const __m128 frame = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(dest)));
        _mm_store_sd(reinterpret_cast<double*>(dest), _mm_castps_pd(AddFrame(frame, v, gains)));
        gains = _mm_add_pd(gains, steps);
    }
    gains = _mm_mul_pd(gains, _mm_set1_pd(TWO_POW_32));
    _mm_storel_pd(&left, gains);
    _mm_storeh_pd(&right, gains);
    return static_cast<int64_t>(end);
}

// Whole laps round a forward loop (see LapsKernel): the counts, frames and wraps of SkipSilentLaps with
// MixPairs' frames.
void MixForwardLapsFast(float*& dest, const int16_t* data, const mixing::LoopBounds& b, uint64_t step, uint64_t speed,
                        int64_t& p, int32_t& left, int64_t& guess, float leftGain, float rightGain) {
    if (leftGain == 0.0f && rightGain == 0.0f) return;
    const uint64_t even = step & ~uint64_t{1};
    const __m128d gains = _mm_set_pd(rightGain, leftGain);
    const int64_t end = b.end * mixing::ONE_FRAME;
    const int64_t length = b.length * mixing::ONE_FRAME;
    while (const uint64_t n = mixing::NextLapFrames(end, p, speed, left, guess)) {
        MixPairs(dest, data, static_cast<uint64_t>(p) & ~uint64_t{1}, even, static_cast<int32_t>(n), gains);
        p += static_cast<int64_t>(n * even) - length;
        dest += 2 * n;
        left -= static_cast<int32_t>(n);
        guess = static_cast<int64_t>(n);
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define XMSOLO_MIX_WIDE 1
// Some compilers warn about the placeholder values inside the AVX-512 intrinsics themselves.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

// Eight frames per step with AVX-512, for processors that have it (chosen at run time). The arithmetic
// is the reference's, lane by lane (no fused multiply-add: contraction is off everywhere); the
// interpolated value, exact in double precision, is reached another way than in the SSE2 kernels,
// and the operands are gathered differently:
// - The weight t = (fraction >> 1) * 2^-31 is built from bits: (fraction >> 1) placed in the mantissa
//   of 1.0 gives exactly 1 + t, and subtracting 1.0 is exact.
// - The sample words of eight frames lie within a few frames of each other at usual speeds (span:
//   how far the last of them reads beyond the first), so they are loaded at once and handed out by
//   permutes: up to 15 frames from tables of s0 and s1 - s0, up to 30 by a word permute. Faster
//   voices, and the frames left over, go through the SSE2 loops.
#define XMSOLO_WIDE __attribute__((target("avx2,avx512f,avx512dq,avx512vl,avx512bw")))

// How far (in whole frames, rounded up) the eighth frame of a step reads beyond the first, or more
// than 30 when that is too far for the wide kernels.
inline uint64_t SpanOfEight(uint64_t even) {
    const uint64_t magnitude = (even >> 63) != 0 ? ~even + 1 : even;
    return magnitude < (uint64_t{5} << 32) ? (7 * magnitude + 0xffffffffu) >> 32 : 64;
}

// The lanes hold frames 0, 4, 1, 5, 2, 6, 3, 7: each 128-bit lane then has frames k and k + 4, so the
// values of frames 0..3 and 4..7, each doubled for left and right, come out of in-lane unpacks.
XMSOLO_WIDE inline __m512i FirstPositions(uint64_t a, uint64_t even) {
    return _mm512_add_epi64(_mm512_set1_epi64(static_cast<int64_t>(a)),
                            _mm512_mullo_epi64(_mm512_set1_epi64(static_cast<int64_t>(even)),
                                               _mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7)));
}

// t of eight positions: 1 + t from bits, minus 1.
XMSOLO_WIDE inline __m512d WeightsOf(__m512i positions) {
    const __m512i fraction = _mm512_set1_epi64(0x000fffffffe00000ll);
    const __m512i one = _mm512_set1_epi64(0x3ff0000000000000ll);
    // (shifted & fraction) | one, in one ternary-logic operation.
    const __m512i bits = _mm512_ternarylogic_epi64(_mm512_slli_epi64(positions, 20), fraction, one, 0xea);
    return _mm512_sub_pd(_mm512_castsi512_pd(bits), _mm512_set1_pd(1.0));
}

// Integer parts of eight positions, less base.
XMSOLO_WIDE inline __m256i RelativeIndices(__m512i positions, int32_t base) {
    const __m512i highs = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 1, 3, 5, 7, 9, 11, 13, 15);
    return _mm256_sub_epi32(_mm512_castsi512_si256(_mm512_permutexvar_epi32(highs, positions)),
                            _mm256_set1_epi32(base));
}

// The same for frames that read within 7 frames of base (speeds up to 1): the words fit one 256-bit
// register, and the integer work stays at that width.
XMSOLO_WIDE inline __m512d InterpolateTiny(const int16_t* data, int32_t base, __mmask8 window, __m512i positions) {
    const __m256i first = _mm256_cvtepi16_epi32(_mm_maskz_loadu_epi16(window, data + base));
    const __m256i second = _mm256_cvtepi16_epi32(_mm_maskz_loadu_epi16(window, data + base + 1));
    const __m256i relative = RelativeIndices(positions, base);
    const __m256i s0 = _mm256_permutevar8x32_epi32(first, relative);
    const __m256i diff = _mm256_permutevar8x32_epi32(_mm256_sub_epi32(second, first), relative);
    return _mm512_add_pd(_mm512_cvtepi32_pd(s0), _mm512_mul_pd(WeightsOf(positions), _mm512_cvtepi32_pd(diff)));
}

// v = s0 + t * (s1 - s0) of eight frames that read within 15 frames of base.
XMSOLO_WIDE inline __m512d InterpolateNarrow(const int16_t* data, int32_t base, __mmask16 window, __m512i positions) {
    const __m512i first = _mm512_cvtepi16_epi32(_mm256_maskz_loadu_epi16(window, data + base));
    const __m512i second = _mm512_cvtepi16_epi32(_mm256_maskz_loadu_epi16(window, data + base + 1));
    const __m512i relative = _mm512_castsi256_si512(RelativeIndices(positions, base));
    const __m256i s0 = _mm512_castsi512_si256(_mm512_permutexvar_epi32(relative, first));
    const __m256i diff = _mm512_castsi512_si256(_mm512_permutexvar_epi32(relative, _mm512_sub_epi32(second, first)));
    return _mm512_add_pd(_mm512_cvtepi32_pd(s0), _mm512_mul_pd(WeightsOf(positions), _mm512_cvtepi32_pd(diff)));
}

// The same for frames that read within 30 frames of base: s0 and s1 of a frame side by side in a
// 32-bit lane, picked by one word permute.
XMSOLO_WIDE inline __m512d InterpolateWide(const int16_t* data, int32_t base, __mmask32 window, __m512i positions) {
    const __m512i words = _mm512_maskz_loadu_epi16(window, data + base);
    const __m256i relative = RelativeIndices(positions, base);
    const __m256i pairIndex =
        _mm256_add_epi32(_mm256_or_si256(relative, _mm256_slli_epi32(relative, 16)), _mm256_set1_epi32(0x10000));
    const __m256i pairs = _mm512_castsi512_si256(_mm512_permutexvar_epi16(_mm512_zextsi256_si512(pairIndex), words));
    const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16);
    const __m256i diff = _mm256_sub_epi32(_mm256_srai_epi32(pairs, 16), s0);
    return _mm512_add_pd(_mm512_cvtepi32_pd(s0), _mm512_mul_pd(WeightsOf(positions), _mm512_cvtepi32_pd(diff)));
}

// Eight stereo frames: each float becomes single(float + v * gain); v holds the frames in the lane
// order of FirstPositions, gainsLow the left and right gains of frames 0..3, gainsHigh those of 4..7.
XMSOLO_WIDE inline void AddEight(float* dest, __m512d v, __m512d gainsLow, __m512d gainsHigh) {
    const __m512d low = _mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(dest)),
                                      _mm512_mul_pd(_mm512_unpacklo_pd(v, v), gainsLow));
    const __m512d high = _mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(dest + 8)),
                                       _mm512_mul_pd(_mm512_unpackhi_pd(v, v), gainsHigh));
    _mm256_storeu_ps(dest, _mm512_cvtpd_ps(low));
    _mm256_storeu_ps(dest + 8, _mm512_cvtpd_ps(high));
}

// Fewer than eight stereo frames, frames 1..7, the last of a run: loads and stores leave every float
// past them alone.
XMSOLO_WIDE __attribute__((always_inline)) inline void AddFew(float* dest, int32_t frames, __m512d v,
                                                               __m512d gainsLow, __m512d gainsHigh) {
    const uint32_t floats = (1u << (2 * frames)) - 1;
    const __mmask8 lowMask = static_cast<__mmask8>(floats);
    const __mmask8 highMask = static_cast<__mmask8>(floats >> 8);
    const __m512d low = _mm512_add_pd(_mm512_cvtps_pd(_mm256_maskz_loadu_ps(lowMask, dest)),
                                      _mm512_mul_pd(_mm512_unpacklo_pd(v, v), gainsLow));
    _mm256_mask_storeu_ps(dest, lowMask, _mm512_cvtpd_ps(low));
    if (highMask != 0) {
        const __m512d high = _mm512_add_pd(_mm512_cvtps_pd(_mm256_maskz_loadu_ps(highMask, dest + 8)),
                                           _mm512_mul_pd(_mm512_unpackhi_pd(v, v), gainsHigh));
        _mm256_mask_storeu_ps(dest + 8, highMask, _mm512_cvtpd_ps(high));
    }
}

// The last frames of a run (1..7) from the positions of a step of eight: only the sample words the
// frames read are loaded, so no lane reads past the run's own reach.
XMSOLO_WIDE __attribute__((always_inline)) inline void MixFew(float* dest, const int16_t* data, uint64_t a,
                                                               uint64_t even, int32_t frames, __m512i positions,
                                                               __m512d gainsLow, __m512d gainsHigh) {
    const int32_t first = static_cast<int32_t>(a >> 32);
    const int32_t last = static_cast<int32_t>((a + static_cast<uint64_t>(frames - 1) * even) >> 32);
    const int32_t base = std::min(first, last);
    const uint32_t span = static_cast<uint32_t>(std::max(first, last) - base);
    const __m512d v =
        span <= 15 ? InterpolateNarrow(data, base, static_cast<__mmask16>((1u << (span + 1)) - 1), positions)
                   : InterpolateWide(data, base, static_cast<__mmask32>((uint64_t{1} << (span + 2)) - 1), positions);
    AddFew(dest, frames, v, gainsLow, gainsHigh);
}

// Unramped frames from a (lowest bit clear) on, all in the AVX-512 registers: span (SpanOfEight, at
// most 30) chooses the way of loading; offsets are FirstPositions(0, even), advance eight steps.
XMSOLO_WIDE __attribute__((always_inline)) inline void MixRun(float* dest, const int16_t* data, uint64_t a,
                                                               uint64_t even, int32_t frames, uint64_t span,
                                                               __m512d gains, __m512i offsets, __m512i advance) {
    const int32_t octets = frames & ~7;
    // The lowest frame of a step is its first, or its last for a backward voice.
    const uint64_t lowestOffset = (even >> 63) != 0 ? 7 * even : 0;
    __m512i positions = _mm512_add_epi64(_mm512_set1_epi64(static_cast<int64_t>(a)), offsets);
    if (span <= 7) {
        const __mmask8 window = static_cast<__mmask8>((1u << (span + 1)) - 1);
#pragma GCC unroll 2
        for (int32_t k = 0; k < octets; k += 8) {
            const int32_t base = static_cast<int32_t>((a + lowestOffset) >> 32);
            AddEight(dest, InterpolateTiny(data, base, window, positions), gains, gains);
            dest += 16;
            a += 8 * even;
            positions = _mm512_add_epi64(positions, advance);
        }
    } else if (span <= 15) {
        const __mmask16 window = static_cast<__mmask16>((1u << (span + 1)) - 1);
#pragma GCC unroll 2
        for (int32_t k = 0; k < octets; k += 8) {
            const int32_t base = static_cast<int32_t>((a + lowestOffset) >> 32);
            AddEight(dest, InterpolateNarrow(data, base, window, positions), gains, gains);
            dest += 16;
            a += 8 * even;
            positions = _mm512_add_epi64(positions, advance);
        }
    } else {
        const __mmask32 window = static_cast<__mmask32>((uint64_t{1} << (span + 2)) - 1);
        for (int32_t k = 0; k < octets; k += 8) {
            const int32_t base = static_cast<int32_t>((a + lowestOffset) >> 32);
            AddEight(dest, InterpolateWide(data, base, window, positions), gains, gains);
            dest += 16;
            a += 8 * even;
            positions = _mm512_add_epi64(positions, advance);
        }
    }
    if (octets < frames) MixFew(dest, data, a, even, frames - octets, positions, gains, gains);
}

XMSOLO_WIDE int64_t MixUnrampedAvx512(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames,
                                      float left, float right) {
    if (frames <= 0) return p;
    const uint64_t end = PositionAfter(static_cast<uint64_t>(p), step, frames);
    if (left == 0.0f && right == 0.0f) return static_cast<int64_t>(end);
    const uint64_t even = step & ~uint64_t{1};
    const uint64_t a = static_cast<uint64_t>(p) & ~uint64_t{1};
    const uint64_t span = SpanOfEight(even);
    if (span > 30) {
        MixPairs(dest, data, a, even, frames, _mm_set_pd(right, left));
        return static_cast<int64_t>(end);
    }
    MixRun(dest, data, a, even, frames, span, _mm512_setr_pd(left, right, left, right, left, right, left, right),
           FirstPositions(0, even), _mm512_set1_epi64(static_cast<int64_t>(8 * even)));
    return static_cast<int64_t>(end);
}

// Whole laps round a forward loop (see LapsKernel): the counts, frames and wraps of SkipSilentLaps with
// MixRun's frames, its constants set up once.
XMSOLO_WIDE void MixForwardLapsAvx512(float*& dest, const int16_t* data, const mixing::LoopBounds& b, uint64_t step,
                                      uint64_t speed, int64_t& p, int32_t& left, int64_t& guess, float leftGain,
                                      float rightGain) {
    const uint64_t even = step & ~uint64_t{1};
    const uint64_t span = SpanOfEight(even);
    if (span > 30 || (leftGain == 0.0f && rightGain == 0.0f)) return;
    const __m512d gains = _mm512_setr_pd(leftGain, rightGain, leftGain, rightGain, leftGain, rightGain, leftGain,
                                         rightGain);
    const __m512i offsets = FirstPositions(0, even);
    const __m512i advance = _mm512_set1_epi64(static_cast<int64_t>(8 * even));
    const int64_t end = b.end * mixing::ONE_FRAME;
    const int64_t length = b.length * mixing::ONE_FRAME;
    while (const uint64_t n = mixing::NextLapFrames(end, p, speed, left, guess)) {
        MixRun(dest, data, static_cast<uint64_t>(p) & ~uint64_t{1}, even, static_cast<int32_t>(n), span, gains, offsets,
               advance);
        p += static_cast<int64_t>(n * even) - length;
        dest += 2 * n;
        left -= static_cast<int32_t>(n);
        guess = static_cast<int64_t>(n);
    }
}

XMSOLO_WIDE int64_t MixRampedAvx512(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames,
                                    double& left, double& right, double leftStep, double rightStep) {
    const uint64_t even = step & ~uint64_t{1};
    if (frames <= 0 || SpanOfEight(even) > 15 || !mixing::RampSumsExact(left, leftStep, frames) ||
        !mixing::RampSumsExact(right, rightStep, frames)) {
        return MixRampedFast(dest, data, p, step, frames, left, right, leftStep, rightStep);
    }
    const uint64_t end = PositionAfter(static_cast<uint64_t>(p), step, frames);
    if (left == 0.0 && right == 0.0 && leftStep == 0.0 && rightStep == 0.0) return static_cast<int64_t>(end);
    uint64_t a = static_cast<uint64_t>(p) & ~uint64_t{1};
    const int32_t octets = frames & ~7;
    const uint64_t lowestOffset = (even >> 63) != 0 ? 7 * even : 0;
    const __mmask16 window = static_cast<__mmask16>((1u << (SpanOfEight(even) + 1)) - 1);
    // The gains of frame k are gain + k * step. Every such sum is exact (see RampSumsExact), so adding
    // eight steps to the gains of frame k gives those of frame k + 8 without a rounding.
    const __m512d gains = _mm512_setr_pd(left, right, left, right, left, right, left, right);
    const __m512d steps = _mm512_setr_pd(leftStep, rightStep, leftStep, rightStep, leftStep, rightStep, leftStep,
                                         rightStep);
    __m512d gainsLow = _mm512_add_pd(gains, _mm512_mul_pd(_mm512_setr_pd(0, 0, 1, 1, 2, 2, 3, 3), steps));
    __m512d gainsHigh = _mm512_add_pd(gains, _mm512_mul_pd(_mm512_setr_pd(4, 4, 5, 5, 6, 6, 7, 7), steps));
    const __m512d eightSteps = _mm512_mul_pd(_mm512_set1_pd(8.0), steps);
    __m512i positions = FirstPositions(a, even);
    const __m512i advance = _mm512_set1_epi64(static_cast<int64_t>(8 * even));
    for (int32_t k = 0; k < octets; k += 8) {
        const int32_t base = static_cast<int32_t>((a + lowestOffset) >> 32);
        AddEight(dest, InterpolateNarrow(data, base, window, positions), gainsLow, gainsHigh);
        dest += 16;
        a += 8 * even;
        positions = _mm512_add_epi64(positions, advance);
        gainsLow = _mm512_add_pd(gainsLow, eightSteps);
        gainsHigh = _mm512_add_pd(gainsHigh, eightSteps);
    }
    if (octets < frames) MixFew(dest, data, a, even, frames - octets, positions, gainsLow, gainsHigh);
    // Exact, as every sum on the way.
    left = left + static_cast<double>(frames) * leftStep;
    right = right + static_cast<double>(frames) * rightStep;
    return static_cast<int64_t>(end);
}

// Runs of a few frames stay in the SSE2 kernels.
inline int64_t MixUnrampedWide(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames, float left,
                               float right) {
    if (frames < 4) return MixUnrampedFast(dest, data, p, step, frames, left, right);
    return MixUnrampedAvx512(dest, data, p, step, frames, left, right);
}

inline int64_t MixRampedWide(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames, double& left,
                             double& right, double leftStep, double rightStep) {
    if (frames < 4) return MixRampedFast(dest, data, p, step, frames, left, right, leftStep, rightStep);
    return MixRampedAvx512(dest, data, p, step, frames, left, right, leftStep, rightStep);
}

// The driver and the kernels inlined whole into one function of the AVX-512 target, so that no call
// goes from legacy SSE code into wide code and back: each such transition costs a state change, which on
// some processors is hundreds of cycles per kernel call.
XMSOLO_WIDE __attribute__((flatten)) void MixVoicesAvx512(Voice* voices, const MixSettings& mix, float* dest,
                                                          int32_t frames) {
    for (int i = 0; i < MIXED_VOICES; ++i) {
        if (voices[i].sample == nullptr) continue;
        mixing::MixVoice<MixUnrampedWide, MixRampedWide, true, MixForwardLapsAvx512>(voices[i], mix, dest, frames);
    }
}

#undef XMSOLO_WIDE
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
        // Asked once; any thread may be first, and all find the same answer.
        static std::atomic<int8_t> present{-1};
        int8_t known = present.load(std::memory_order_relaxed);
        if (known < 0) {
            __builtin_cpu_init();
            known = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw")
                        ? 1
                        : 0;
            present.store(known, std::memory_order_relaxed);
        }
        return known == 1;
    }
    if (kernels == MIX_KERNELS_AVX2) {
        static std::atomic<int8_t> present{-1};
        int8_t known = present.load(std::memory_order_relaxed);
        if (known < 0) {
            known = Avx2Present() ? 1 : 0;
            present.store(known, std::memory_order_relaxed);
        }
        return known == 1;
    }
#endif
    return false;
}

const char* MixKernelsName(MixKernels kernels) {
    switch (kernels) {
        case MIX_KERNELS_AVX512:
            return "avx512";
        case MIX_KERNELS_AVX2:
            return "avx2";
        default:
#ifdef __wasm_simd128__
            return "simd128";  // the SSE2 kernels, compiled to WebAssembly's 128-bit vectors
#else
            return "baseline";
#endif
    }
}

void MixVoicesWith([[maybe_unused]] MixKernels kernels, Voice* voices, const MixSettings& mix, float* dest,
                   int32_t frames) {
    if (frames <= 0) return;
#ifdef XMSOLO_MIX_WIDE
    if (kernels == MIX_KERNELS_AVX512 && MixKernelsAvailable(MIX_KERNELS_AVX512)) {
        MixVoicesAvx512(voices, mix, dest, frames);
        return;
    }
    if (kernels == MIX_KERNELS_AVX2 && MixKernelsAvailable(MIX_KERNELS_AVX2)) {
        MixVoicesAvx2(voices, mix, dest, frames);
        return;
    }
#endif
    for (int i = 0; i < MIXED_VOICES; ++i) {
#ifdef XMSOLO_MIX_SSE2
        if (voices[i].sample != nullptr) {
            mixing::MixVoice<MixUnrampedFast, MixRampedFast, true, MixForwardLapsFast>(voices[i], mix, dest, frames);
        }
#else
        if (voices[i].sample != nullptr) {
            mixing::MixVoice<MixUnrampedFast, MixRampedFast, true>(voices[i], mix, dest, frames);
        }
#endif
    }
}
