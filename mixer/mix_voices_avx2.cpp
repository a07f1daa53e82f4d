// The voice mixer's AVX2 kernels, for x86-64 processors that have AVX2 (chosen at run time; see
// kernel_choice.h). Four frames per step: the arithmetic is the reference kernels', value for value and
// in the same order of operations (no fused multiply-add: contraction is off everywhere), so the mix is
// bit-identical. Positions form an arithmetic progression (see mix_voices_fast.cpp), so the frames of
// a run are independent and mix side by side:
// - Each frame's two sample words (s0, s1) come with one 32-bit load at its own index, so any speed
//   and direction takes the same loop and nothing is read that the reference does not read.
// - The interpolated value comes from integer multiplications placed exactly in a double (ScaledFour),
//   with no conversion instruction.
// - A ramp's gains of frame k are gain + k * step where every such sum is exact (RampSumsExact), the
//   same values the reference reaches by adding the step frame after frame.
// The per-voice driver they plug into is the shared one, inlined whole into MixVoicesAvx2 so that all of
// the mixing runs as AVX code: a call from legacy SSE code into 256-bit code and back costs a state
// transition each way, which on some processors is hundreds of cycles per kernel call.
#include "mixer/mix_voices_avx2.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "mixer/ramp_sums.h"
#include "mixer/voice.h"
#include "mixer/voice_mixing.h"

#define XMSOLO_AVX2 __attribute__((target("avx2")))

namespace {

using mixing::PositionAfter;

constexpr double TWO_POW_MINUS_32 = 1.0 / 4294967296.0;

// One frame's s0 and s1 side by side, as one 32-bit word (s0 low).
inline int32_t WordPair(const int16_t* data, uint64_t position) {
    int32_t word;
    std::memcpy(&word, data + static_cast<int32_t>(position >> 32), 4);
    return word;
}

// The lanes hold frames 0, 2, 1, 3: each 128-bit lane then has frames k and k + 2, so the values of
// frames 0..1 and 2..3, each doubled for left and right, come out of in-lane unpacks.
XMSOLO_AVX2 inline __m256i LanePositions(uint64_t a, uint64_t even) {
    return _mm256_setr_epi64x(static_cast<int64_t>(a), static_cast<int64_t>(a + 2 * even),
                              static_cast<int64_t>(a + even), static_cast<int64_t>(a + 3 * even));
}

// 2^32 v, v = s0 + t * (s1 - s0), of four frames at the positions q0..q3 (lowest bits clear) in the lane
// order of LanePositions (positions: the same as a vector), without a conversion instruction (those
// share one port with the shifts and are what the mixing waits on). With the fraction f = 2^32 t of a
// position (even, as the lowest bit is clear) and the sample words made unsigned, u = s + 2^15:
//   2^32 v + 2^47 = u0 * (2^32 - f) + u1 * f = u0 * ~f + u0 + u1 * f,
// an integer below 2^49 that two 32 x 32-bit multiplications give exactly. With 2^52's bits in the high
// half of u0's lane, adding u0 puts it in the mantissa of 2^52: the bits of 2^52 + that integer, and
// subtracting 2^52 + 2^47 leaves 2^32 v exactly (v itself is exact: 48 bits). The factor 2^-32 goes
// into the gains instead: (2^32 v) * (2^-32 gain) is the same real product as v * gain, so it rounds to
// the same double.
XMSOLO_AVX2 inline __m256d ScaledFour(const int16_t* data, uint64_t q0, uint64_t q1, uint64_t q2, uint64_t q3,
                                      __m256i positions) {
    // Each frame's word pair in the low half of its 64-bit lane, made unsigned; the high half 2^52's.
    __m128i low = _mm_cvtsi32_si128(WordPair(data, q0));
    low = _mm_insert_epi32(low, WordPair(data, q1), 2);
    __m128i high = _mm_cvtsi32_si128(WordPair(data, q2));
    high = _mm_insert_epi32(high, WordPair(data, q3), 2);
    const __m256i words = _mm256_xor_si256(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1),
                                           _mm256_set1_epi64x(0x4330000080008000ll));
    // 2^52's bits + u0.
    const __m256i u0 = _mm256_and_si256(words, _mm256_set1_epi64x(static_cast<int64_t>(0xffffffff0000ffffull)));
    // u1 to the low 16 bits, all else zero.
    const __m256i u1 = _mm256_shuffle_epi8(
        words, _mm256_setr_epi8(2, 3, -1, -1, -1, -1, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1, -1,
                                -1, 10, 11, -1, -1, -1, -1, -1, -1));
    const __m256i notFraction = _mm256_xor_si256(positions, _mm256_set1_epi64x(-1));
    const __m256i bits = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(u0, notFraction), u0),
                                          _mm256_mul_epu32(u1, positions));
    constexpr double OFFSET = 4503599627370496.0 + 140737488355328.0;  // 2^52 + 2^47
    return _mm256_sub_pd(_mm256_castsi256_pd(bits), _mm256_set1_pd(OFFSET));
}

// Two stereo frames (four floats): each float becomes single(float + v * gain).
XMSOLO_AVX2 inline __m128 AddTwo(__m128 frames, __m256d values, __m256d gains) {
    return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(frames), _mm256_mul_pd(values, gains)));
}

// Four stereo frames from their ScaledFour values; gainsLow holds the left and right gains of frames 0..1,
// gainsHigh those of 2..3, both times 2^-32.
XMSOLO_AVX2 inline void AddFour(float* dest, __m256d v, __m256d gainsLow, __m256d gainsHigh) {
    _mm_storeu_ps(dest, AddTwo(_mm_loadu_ps(dest), _mm256_unpacklo_pd(v, v), gainsLow));
    _mm_storeu_ps(dest + 4, AddTwo(_mm_loadu_ps(dest + 4), _mm256_unpackhi_pd(v, v), gainsHigh));
}

// One stereo frame read at a (lowest bit clear) with the gains (left, right).
XMSOLO_AVX2 inline void AddOne(float* dest, const int16_t* data, uint64_t a, __m128d gains) {
    const int32_t word = WordPair(data, a);
    const __m128d s0 = _mm_set_sd(static_cast<double>(static_cast<int16_t>(word)));
    const __m128d diff = _mm_set_sd(static_cast<double>((word >> 16) - static_cast<int16_t>(word)));
    const __m128d t =
        _mm_mul_sd(_mm_cvtsi32_sd(_mm_setzero_pd(), static_cast<int32_t>(static_cast<uint32_t>(a) >> 1)),
                   _mm_set_sd(mixing::TWO_POW_MINUS_31));
    __m128d v = _mm_add_sd(s0, _mm_mul_sd(t, diff));
    v = _mm_unpacklo_pd(v, v);
    const __m128 frame = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(dest)));
    const __m128 sum = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(frame), _mm_mul_pd(v, gains)));
    _mm_store_sd(reinterpret_cast<double*>(dest), _mm_castps_pd(sum));
}

// The ScaledFour values of the four frames from a (lowest bit clear) on.
XMSOLO_AVX2 inline __m256d ScaledFour(const int16_t* data, uint64_t a, uint64_t even, __m256i positions) {
    return ScaledFour(data, a, a + 2 * even, a + even, a + 3 * even, positions);
}

// The last one to three frames of a run, from a on, with the gains of AddFour: the lanes past the run
// read the run's last frame again, and only the run's own floats are loaded and stored.
XMSOLO_AVX2 inline void MixTail(float* dest, const int16_t* data, uint64_t a, uint64_t even, int32_t frames,
                                __m256d gainsLow, __m256d gainsHigh) {
    const uint64_t second = frames > 1 ? a + even : a;
    const uint64_t third = frames > 2 ? second + even : second;
    const __m256i positions = _mm256_setr_epi64x(static_cast<int64_t>(a), static_cast<int64_t>(third),
                                                 static_cast<int64_t>(second), static_cast<int64_t>(third));
    const __m256d v = ScaledFour(data, a, third, second, third, positions);
    if (frames == 1) {
        const __m128 frame = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(dest)));
        _mm_store_sd(reinterpret_cast<double*>(dest), _mm_castps_pd(AddTwo(frame, _mm256_unpacklo_pd(v, v), gainsLow)));
        return;
    }
    _mm_storeu_ps(dest, AddTwo(_mm_loadu_ps(dest), _mm256_unpacklo_pd(v, v), gainsLow));
    if (frames == 3) {
        const __m128 frame = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(dest + 4)));
        _mm_store_sd(reinterpret_cast<double*>(dest + 4),
                     _mm_castps_pd(AddTwo(frame, _mm256_unpackhi_pd(v, v), gainsHigh)));
    }
}

// Unramped frames from a (lowest bit clear) on: four per step, the last one to three together.
XMSOLO_AVX2 inline void MixRun(float* dest, const int16_t* data, uint64_t a, uint64_t even, int32_t frames,
                               __m256d gains) {
    const int32_t quads = frames & ~3;
    __m256i positions = LanePositions(a, even);
    const __m256i advance = _mm256_set1_epi64x(static_cast<int64_t>(4 * even));
    const __m256d scaledGains = _mm256_mul_pd(gains, _mm256_set1_pd(TWO_POW_MINUS_32));
#pragma GCC unroll 2
    for (int32_t k = 0; k < quads; k += 4) {
        AddFour(dest, ScaledFour(data, a, even, positions), scaledGains, scaledGains);
        dest += 8;
        a += 4 * even;
        positions = _mm256_add_epi64(positions, advance);
    }
    if (quads < frames) MixTail(dest, data, a, even, frames - quads, scaledGains, scaledGains);
}

XMSOLO_AVX2 int64_t MixUnrampedAvx2(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames,
                                    float left, float right) {
    if (frames <= 0) return p;
    const uint64_t end = PositionAfter(static_cast<uint64_t>(p), step, frames);
    if (left == 0.0f && right == 0.0f) return static_cast<int64_t>(end);
    MixRun(dest, data, static_cast<uint64_t>(p) & ~uint64_t{1}, step & ~uint64_t{1}, frames,
           _mm256_setr_pd(left, right, left, right));
    return static_cast<int64_t>(end);
}

// Ramped frames one at a time, the gains growing by their steps after each: for ramps whose sums are
// not all exact (never for real ramps, whose gains and steps come from single-precision values).
XMSOLO_AVX2 void MixRampedInTurn(float* dest, const int16_t* data, uint64_t a, uint64_t even, int32_t frames,
                                 double& left, double& right, double leftStep, double rightStep) {
    __m128d gains = _mm_set_pd(right, left);
    const __m128d steps = _mm_set_pd(rightStep, leftStep);
    for (int32_t k = 0; k < frames; ++k) {
        AddOne(dest, data, a, gains);
        gains = _mm_add_pd(gains, steps);
        dest += 2;
        a += even;
    }
    _mm_storel_pd(&left, gains);
    _mm_storeh_pd(&right, gains);
}

XMSOLO_AVX2 int64_t MixRampedAvx2(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames,
                                  double& left, double& right, double leftStep, double rightStep) {
    if (frames <= 0) return p;
    const uint64_t end = PositionAfter(static_cast<uint64_t>(p), step, frames);
    if (left == 0.0 && right == 0.0 && leftStep == 0.0 && rightStep == 0.0) return static_cast<int64_t>(end);
    const uint64_t even = step & ~uint64_t{1};
    uint64_t a = static_cast<uint64_t>(p) & ~uint64_t{1};
    if (!mixing::RampSumsExact(left, leftStep, frames) || !mixing::RampSumsExact(right, rightStep, frames)) {
        MixRampedInTurn(dest, data, a, even, frames, left, right, leftStep, rightStep);
        return static_cast<int64_t>(end);
    }
    const int32_t quads = frames & ~3;
    const __m256d gains = _mm256_setr_pd(left, right, left, right);
    const __m256d steps = _mm256_setr_pd(leftStep, rightStep, leftStep, rightStep);
    // Times 2^-32 (see ScaledFour): exact, as the sums stay far inside the normal range.
    const __m256d scale = _mm256_set1_pd(TWO_POW_MINUS_32);
    __m256d gainsLow = _mm256_mul_pd(_mm256_add_pd(gains, _mm256_mul_pd(_mm256_setr_pd(0, 0, 1, 1), steps)), scale);
    __m256d gainsHigh = _mm256_mul_pd(_mm256_add_pd(gains, _mm256_mul_pd(_mm256_setr_pd(2, 2, 3, 3), steps)), scale);
    const __m256d fourSteps = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(4.0), steps), scale);
    __m256i positions = LanePositions(a, even);
    const __m256i advance = _mm256_set1_epi64x(static_cast<int64_t>(4 * even));
    for (int32_t k = 0; k < quads; k += 4) {
        AddFour(dest, ScaledFour(data, a, even, positions), gainsLow, gainsHigh);
        dest += 8;
        a += 4 * even;
        positions = _mm256_add_epi64(positions, advance);
        gainsLow = _mm256_add_pd(gainsLow, fourSteps);
        gainsHigh = _mm256_add_pd(gainsHigh, fourSteps);
    }
    // gainsLow and gainsHigh now hold the gains of the frames left over.
    if (quads < frames) MixTail(dest, data, a, even, frames - quads, gainsLow, gainsHigh);
    // Exact, as every sum on the way.
    left = left + static_cast<double>(frames) * leftStep;
    right = right + static_cast<double>(frames) * rightStep;
    return static_cast<int64_t>(end);
}

// Whole laps round a forward loop (see LapsKernel): the counts, frames and wraps of SkipSilentLaps
// with MixRun's frames.
XMSOLO_AVX2 void MixForwardLapsAvx2(float*& dest, const int16_t* data, const mixing::LoopBounds& b, uint64_t step,
                                    uint64_t speed, int64_t& p, int32_t& left, int64_t& guess, float leftGain,
                                    float rightGain) {
    if (leftGain == 0.0f && rightGain == 0.0f) return;
    const uint64_t even = step & ~uint64_t{1};
    const __m256d gains = _mm256_setr_pd(leftGain, rightGain, leftGain, rightGain);
    const int64_t end = b.end * mixing::ONE_FRAME;
    const int64_t length = b.length * mixing::ONE_FRAME;
    while (const uint64_t n = mixing::NextLapFrames(end, p, speed, left, guess)) {
        MixRun(dest, data, static_cast<uint64_t>(p) & ~uint64_t{1}, even, static_cast<int32_t>(n), gains);
        p += static_cast<int64_t>(n * even) - length;
        dest += 2 * n;
        left -= static_cast<int32_t>(n);
        guess = static_cast<int64_t>(n);
    }
}

}  // namespace

XMSOLO_AVX2 int32_t ConvertToInt16Avx2(int16_t* dest, const float* src, int32_t values) {
    // The clamp and the rounding of ConvertToInt16 (current rounding mode: nearest, ties to even),
    // sixteen values per step; the in-lane pack is put back in order by one permute.
    const __m256 high = _mm256_set1_ps(32767.0f);
    const __m256 low = _mm256_set1_ps(-32768.0f);
    int32_t i = 0;
    for (; i + 16 <= values; i += 16) {
        const __m256 a = _mm256_max_ps(_mm256_min_ps(_mm256_loadu_ps(src + i), high), low);
        const __m256 b = _mm256_max_ps(_mm256_min_ps(_mm256_loadu_ps(src + i + 8), high), low);
        const __m256i packed = _mm256_packs_epi32(_mm256_cvtps_epi32(a), _mm256_cvtps_epi32(b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i), _mm256_permute4x64_epi64(packed, 0xd8));
    }
    return i;
}

XMSOLO_AVX2 __attribute__((flatten)) void MixVoicesAvx2(Voice* voices, const MixSettings& mix, float* dest,
                                                          int32_t frames) {
    for (int i = 0; i < MIXED_VOICES; ++i) {
        if (voices[i].sample == nullptr) continue;
        mixing::MixVoice<MixUnrampedAvx2, MixRampedAvx2, true, MixForwardLapsAvx2>(voices[i], mix, dest, frames);
    }
}

bool Avx2Present() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#else

void MixVoicesAvx2(Voice*, const MixSettings&, float*, int32_t) {}

int32_t ConvertToInt16Avx2(int16_t*, const float*, int32_t) { return 0; }

bool Avx2Present() { return false; }

#endif
