// The voice mixer's AVX2 kernels, for x86-64 processors that have AVX2 (chosen at run time; see
// kernel_choice.h). Four frames per step: the arithmetic is the reference kernels', value for value and
// in the same order of operations (no fused multiply-add: contraction is off everywhere), so the mix is
// bit-identical. Positions form an arithmetic progression (see mix_voices_fast.cpp), so the frames of
// a run are independent and mix side by side:
// - Each frame's two sample words (s0, s1) come with one 32-bit load at its own index, so any speed
//   and direction takes the same loop and nothing is read that the reference does not read.
// - The weight t = (fraction >> 1) * 2^-31 is built from bits: (fraction >> 1) placed in the mantissa
//   of 1.0 gives exactly 1 + t, and subtracting 1.0 is exact.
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

// t of four positions: 1 + t from bits, minus 1.
XMSOLO_AVX2 inline __m256d WeightsOf(__m256i positions) {
    const __m256i fraction = _mm256_set1_epi64x(0x000fffffffe00000ll);
    const __m256i one = _mm256_set1_epi64x(0x3ff0000000000000ll);
    const __m256i bits = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi64(positions, 20), fraction), one);
    return _mm256_sub_pd(_mm256_castsi256_pd(bits), _mm256_set1_pd(1.0));
}

// v = s0 + t * (s1 - s0) of the four frames from a (lowest bit clear) on, in the lane order of
// LanePositions.
XMSOLO_AVX2 inline __m256d InterpolateFour(const int16_t* data, uint64_t a, uint64_t even, __m256i positions) {
    __m128i words = _mm_cvtsi32_si128(WordPair(data, a));
    words = _mm_insert_epi32(words, WordPair(data, a + 2 * even), 1);
    words = _mm_insert_epi32(words, WordPair(data, a + even), 2);
    words = _mm_insert_epi32(words, WordPair(data, a + 3 * even), 3);
    const __m128i s0 = _mm_srai_epi32(_mm_slli_epi32(words, 16), 16);
    const __m128i diff = _mm_sub_epi32(_mm_srai_epi32(words, 16), s0);
    return _mm256_add_pd(_mm256_cvtepi32_pd(s0), _mm256_mul_pd(WeightsOf(positions), _mm256_cvtepi32_pd(diff)));
}

// Two stereo frames (four floats): each float becomes single(float + v * gain).
XMSOLO_AVX2 inline __m128 AddTwo(__m128 frames, __m256d values, __m256d gains) {
    return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(frames), _mm256_mul_pd(values, gains)));
}

// Four stereo frames; gainsLow holds the left and right gains of frames 0..1, gainsHigh those of 2..3.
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

// Unramped frames from a (lowest bit clear) on: four per step, the last one to three alone.
XMSOLO_AVX2 inline void MixRun(float* dest, const int16_t* data, uint64_t a, uint64_t even, int32_t frames,
                               __m256d gains) {
    const int32_t quads = frames & ~3;
    __m256i positions = LanePositions(a, even);
    const __m256i advance = _mm256_set1_epi64x(static_cast<int64_t>(4 * even));
#pragma GCC unroll 2
    for (int32_t k = 0; k < quads; k += 4) {
        AddFour(dest, InterpolateFour(data, a, even, positions), gains, gains);
        dest += 8;
        a += 4 * even;
        positions = _mm256_add_epi64(positions, advance);
    }
    const __m128d pair = _mm256_castpd256_pd128(gains);
    for (int32_t k = quads; k < frames; ++k) {
        AddOne(dest, data, a, pair);
        dest += 2;
        a += even;
    }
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
    __m256d gainsLow = _mm256_add_pd(gains, _mm256_mul_pd(_mm256_setr_pd(0, 0, 1, 1), steps));
    __m256d gainsHigh = _mm256_add_pd(gains, _mm256_mul_pd(_mm256_setr_pd(2, 2, 3, 3), steps));
    const __m256d fourSteps = _mm256_mul_pd(_mm256_set1_pd(4.0), steps);
    __m256i positions = LanePositions(a, even);
    const __m256i advance = _mm256_set1_epi64x(static_cast<int64_t>(4 * even));
    for (int32_t k = 0; k < quads; k += 4) {
        AddFour(dest, InterpolateFour(data, a, even, positions), gainsLow, gainsHigh);
        dest += 8;
        a += 4 * even;
        positions = _mm256_add_epi64(positions, advance);
        gainsLow = _mm256_add_pd(gainsLow, fourSteps);
        gainsHigh = _mm256_add_pd(gainsHigh, fourSteps);
    }
    // The gains of the frames left over: frame quads + j has those of lane j of gainsLow or gainsHigh.
    const __m128d pairs[4] = {_mm256_castpd256_pd128(gainsLow), _mm256_extractf128_pd(gainsLow, 1),
                              _mm256_castpd256_pd128(gainsHigh), _mm256_extractf128_pd(gainsHigh, 1)};
    for (int32_t k = quads; k < frames; ++k) {
        AddOne(dest, data, a, pairs[k - quads]);
        dest += 2;
        a += even;
    }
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

XMSOLO_AVX2 __attribute__((flatten)) XMSOLO_AVX2 __attribute__((flatten)) void MixVoicesAvx2(Voice* voices, const MixSettings& mix, float* dest,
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
