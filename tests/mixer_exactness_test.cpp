// The fast mixer against the plain reference mixer, bit for bit: thousands of random voice states
// (ramps starting, running and cut, odd frame counts, both directions, loop wraps and reflections,
// voices freed at the end of their sample, silent voices), whole songs rendered block by block, and
// the vectorised 16-bit conversion against the plain rounding rule. Every kernel set the processor
// has is checked, so the baseline SSE2 kernels are covered also where wider ones are the default. The
// player's own path (MixVoices and the conversion) takes the set XMSOLO_MIX_KERNELS names; CTest runs
// the whole test program once more with each narrower set forced (mixer_kernels_baseline,
// mixer_kernels_avx2).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "classic/classic.h"
#include "host/memfile.h"
#include "loader/loader.h"
#include "mixer/kernel_choice.h"
#include "mixer/mixer.h"
#include "render/render.h"
#include "mixer/settings.h"
#include "mixer/voice.h"
#include "mixer/voice_mixing.h"
#include "device/offline_render.h"
#include "replay/replay.h"
#include "tests/support/corpus.h"
#include "tests/support/replay_fixture.h"
#include "tools/support/byte_stream.h"

namespace {

const MixKernels ALL_KERNELS[] = {MIX_KERNELS_BASELINE, MIX_KERNELS_AVX2, MIX_KERNELS_AVX512};

// The output settings of the compiled-in rate, which every test here mixes at.
MixSettings DefaultMix() {
    MixSettings mix{DEFAULT_MIX_RATE, DEFAULT_BUFFER_MS, 0.0f, 0, 0, 0, 0, 0.0f};
    DeriveMixSettings(&mix);
    return mix;
}
const MixSettings MIX = DefaultMix();

const char* NameOf(MixKernels kernels) {
    return kernels == MIX_KERNELS_AVX512 ? "AVX-512" : kernels == MIX_KERNELS_AVX2 ? "AVX2" : "baseline";
}

// A sample laid out as the loader lays it out (guard frame after the loop end, zero frames after the
// last frame), inside a larger buffer of random words so that both mixers read the same values even
// where a position strays a frame outside.
struct OwnedSample {
    std::vector<int16_t> buffer;
    Sample sample{};
};

constexpr size_t PAD = 64;

void MakeSample(OwnedSample& s, std::mt19937& rng, uint32_t length, uint8_t loopMode, uint32_t loopStart,
                uint32_t loopLength) {
    s.buffer.resize(PAD + length + 9 + PAD);
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::uniform_int_distribution<int> quiet(-300, 300);
    const bool loud = rng() % 2 == 0;
    for (auto& w : s.buffer) w = static_cast<int16_t>(any(rng));
    int16_t* data = s.buffer.data() + PAD;
    for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<int16_t>(loud ? any(rng) : quiet(rng));
    for (uint32_t i = length; i < length + 8; ++i) data[i] = 0;
    const uint32_t end = loopStart + loopLength;
    if (length > 0) data[end] = loopMode == LOOP_FORWARD ? data[loopStart] : loopMode == LOOP_PINGPONG ? data[end - 1] : 0;
    s.sample = Sample{};
    s.sample.data = length > 0 ? data : nullptr;
    s.sample.length = length;
    s.sample.loopStart = loopStart;
    s.sample.loopLength = loopLength;
    s.sample.loopMode = loopMode;
    s.sample.bits = 16;
}

// Samples of every shape the loader makes: no loop, forward and ping-pong loops of all sizes down to
// one frame, a loop at frame 0, and an empty sample.
std::vector<OwnedSample> MakeSamples(std::mt19937& rng) {
    struct Shape {
        uint32_t length;
        uint8_t mode;
        uint32_t start;
        uint32_t loopLength;
    };
    const Shape shapes[] = {
        {3000, LOOP_NONE, 0, 3000},     {40, LOOP_NONE, 0, 40},           {1, LOOP_NONE, 0, 1},
        {0, LOOP_NONE, 0, 0},           {4000, LOOP_FORWARD, 1000, 3000}, {64, LOOP_FORWARD, 48, 16},
        {10, LOOP_FORWARD, 9, 1},       {500, LOOP_FORWARD, 0, 500},      {2000, LOOP_PINGPONG, 300, 1700},
        {32, LOOP_PINGPONG, 0, 32},     {20, LOOP_PINGPONG, 17, 3},       {8, LOOP_PINGPONG, 7, 1},
        {100000, LOOP_FORWARD, 0, 100000},
    };
    std::vector<OwnedSample> samples(std::size(shapes));
    for (size_t i = 0; i < samples.size(); ++i) {
        const Shape& h = shapes[i];
        MakeSample(samples[i], rng, h.length, h.mode, h.start, h.loopLength);
    }
    return samples;
}

uint32_t Pick(std::mt19937& rng, uint32_t n) { return static_cast<uint32_t>(rng() % n); }

// Speeds from very slow to several frames per output frame, with many near the points where eight
// frames of the widest kernels change their way of loading (15/7 and 30/7 frames per output frame).
void RandomSpeed(Voice& v, std::mt19937& rng) {
    switch (Pick(rng, 6)) {
        case 0: v.speedInteger = 0, v.speedFraction = static_cast<uint32_t>(rng()) | 1u; break;
        case 1: v.speedInteger = 1, v.speedFraction = static_cast<uint32_t>(rng()); break;
        case 2: v.speedInteger = static_cast<int32_t>(Pick(rng, 4)), v.speedFraction = static_cast<uint32_t>(rng()); break;
        case 3:
            if (Pick(rng, 2)) {
                v.speedInteger = 4, v.speedFraction = 0x49249249u + Pick(rng, 0x1000000u) - 0x800000u;
            } else {
                v.speedInteger = 2, v.speedFraction = 0x24924925u + Pick(rng, 0x1000000u) - 0x800000u;
            }
            break;
        case 4: v.speedInteger = static_cast<int32_t>(5 + Pick(rng, 40)), v.speedFraction = static_cast<uint32_t>(rng()); break;
        default: v.speedInteger = static_cast<int32_t>(Pick(rng, 2)), v.speedFraction = Pick(rng, 2) ? 0u : 0x80000000u; break;
    }
    if (v.speedInteger == 0 && v.speedFraction == 0) v.speedFraction = 1;
}

void RandomVolumes(Voice& v, std::mt19937& rng) {
    v.volume = Pick(rng, 5) == 0 ? 0 : static_cast<int32_t>(Pick(rng, 128));
    const uint32_t panKind = Pick(rng, 4);
    v.pan = panKind == 0 ? 0 : panKind == 1 ? 255 : static_cast<int32_t>(Pick(rng, 256));
    v.leftVolume = v.volume * v.pan / 255;
    v.rightVolume = v.volume * (255 - v.pan) / 255;
}

float StepFor(int32_t difference) {
    return static_cast<float>(static_cast<double>(difference) * static_cast<float>(1.0 / 255.0) * MIX.invRampLength);
}

void RandomVoice(Voice& v, const std::vector<OwnedSample>& samples, std::mt19937& rng) {
    const int32_t index = v.index;
    v = Voice{};
    v.index = index;
    const Sample* s = &samples[Pick(rng, static_cast<uint32_t>(samples.size()))].sample;
    v.sample = const_cast<Sample*>(s);
    RandomVolumes(v, rng);
    RandomSpeed(v, rng);
    const int64_t length = s->length;
    switch (Pick(rng, 4)) {
        case 0: v.position = 0; break;
        case 1: v.position = static_cast<int32_t>(length > 0 ? Pick(rng, static_cast<uint32_t>(length)) : 0); break;
        case 2: v.position = static_cast<int32_t>(s->loopStart + s->loopLength) - static_cast<int32_t>(Pick(rng, 4)); break;
        default: v.position = static_cast<int32_t>(Pick(rng, static_cast<uint32_t>(length) + 3)) - 1; break;
    }
    v.positionFraction = Pick(rng, 4) == 0 ? 0u : static_cast<uint32_t>(rng());
    // A voice on an empty sample only ever sits at its note start.
    if (s->data == nullptr) v.position = 0, v.positionFraction = 0;
    v.direction = Pick(rng, 2) ? DIRECTION_FORWARD : DIRECTION_BACKWARD;
    // Ramps: settled, starting (a volume differs from its current value), running part-way, a note
    // started at volume 0 (current values cleared, targets left from the voice's earlier note), or
    // settled on current values that kept fraction bits from a cut ramp.
    switch (Pick(rng, 6)) {
        case 5:
            // A running ramp with steps of any size, down to where adding them frame by frame rounds.
            v.rampLeftTarget = v.leftVolume, v.rampRightTarget = v.rightVolume;
            v.rampLeftCurrent = Pick(rng, 128 * 256), v.rampRightCurrent = Pick(rng, 128 * 256);
            v.rampLeftStep = std::ldexp(static_cast<float>(Pick(rng, 1u << 24)), -static_cast<int>(Pick(rng, 40)) - 24);
            v.rampRightStep = -std::ldexp(static_cast<float>(Pick(rng, 1u << 24)), -static_cast<int>(Pick(rng, 70)) - 24);
            v.rampFramesLeft = 1 + static_cast<int32_t>(Pick(rng, 128));
            break;
        case 4:
            v.rampLeftTarget = v.leftVolume, v.rampRightTarget = v.rightVolume;
            v.rampLeftCurrent = static_cast<uint32_t>(v.leftVolume) * 256 + Pick(rng, 256);
            v.rampRightCurrent = static_cast<uint32_t>(v.rightVolume) * 256 + Pick(rng, 2) * Pick(rng, 256);
            break;
        case 3:
            v.volume = v.leftVolume = v.rightVolume = 0;
            v.rampLeftTarget = static_cast<int32_t>(Pick(rng, 128)), v.rampRightTarget = static_cast<int32_t>(Pick(rng, 128));
            v.rampLeftStep = StepFor(static_cast<int32_t>(Pick(rng, 255)) - 127);
            break;
        case 0:
            v.rampLeftTarget = v.leftVolume, v.rampRightTarget = v.rightVolume;
            v.rampLeftCurrent = static_cast<uint32_t>(v.leftVolume) * 256;
            v.rampRightCurrent = static_cast<uint32_t>(v.rightVolume) * 256;
            break;
        case 1:
            v.rampLeftCurrent = Pick(rng, 128 * 256), v.rampRightCurrent = Pick(rng, 128 * 256);
            v.rampLeftTarget = static_cast<int32_t>(Pick(rng, 128)), v.rampRightTarget = v.rightVolume;
            v.rampFramesLeft = static_cast<int32_t>(Pick(rng, 2) * Pick(rng, 129));
            v.rampLeftStep = StepFor(v.leftVolume - static_cast<int32_t>(v.rampLeftCurrent >> 8));
            break;
        default:
            v.rampLeftTarget = v.leftVolume, v.rampRightTarget = v.rightVolume;
            v.rampLeftCurrent = Pick(rng, 128 * 256), v.rampRightCurrent = Pick(rng, 128 * 256);
            v.rampLeftStep = StepFor(v.leftVolume - static_cast<int32_t>(v.rampLeftCurrent >> 8));
            v.rampRightStep = StepFor(v.rightVolume - static_cast<int32_t>(v.rampRightCurrent >> 8));
            v.rampFramesLeft = 1 + static_cast<int32_t>(Pick(rng, 128));
            break;
    }
}

// Random finite values, never -0 (the mix buffer never holds one: it starts as zero bytes).
void RandomFrames(std::vector<float>& dest, std::mt19937& rng) {
    std::uniform_real_distribution<float> value(-30000.0f, 30000.0f);
    const bool zero = Pick(rng, 3) == 0;
    for (auto& f : dest) f = zero ? 0.0f : value(rng);
}

::testing::AssertionResult SameVoices(const Voice* expected, const Voice* actual) {
    for (int i = 0; i < VOICE_SLOTS; ++i) {
        const Voice& a = expected[i];
        const Voice& b = actual[i];
        const bool same = a.index == b.index && a.volume == b.volume && a.pan == b.pan && a.sample == b.sample &&
                          a.leftVolume == b.leftVolume && a.rightVolume == b.rightVolume &&
                          a.position == b.position && a.positionFraction == b.positionFraction &&
                          a.speedFraction == b.speedFraction && a.speedInteger == b.speedInteger &&
                          a.direction == b.direction && a.rampLeftTarget == b.rampLeftTarget &&
                          a.rampRightTarget == b.rampRightTarget && a.rampLeftCurrent == b.rampLeftCurrent &&
                          a.rampRightCurrent == b.rampRightCurrent &&
                          std::memcmp(&a.rampLeftStep, &b.rampLeftStep, sizeof(float)) == 0 &&
                          std::memcmp(&a.rampRightStep, &b.rampRightStep, sizeof(float)) == 0 &&
                          a.rampFramesLeft == b.rampFramesLeft;
        if (!same) {
            return ::testing::AssertionFailure()
                   << "voice " << i << ": reference position " << a.position << "+" << a.positionFraction
                   << " direction " << a.direction << " current " << a.rampLeftCurrent << "/" << a.rampRightCurrent
                   << " frames left " << a.rampFramesLeft << "; fast position " << b.position << "+"
                   << b.positionFraction << " direction " << b.direction << " current " << b.rampLeftCurrent << "/"
                   << b.rampRightCurrent << " frames left " << b.rampFramesLeft;
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameBits(const std::vector<float>& expected, const std::vector<float>& actual) {
    for (size_t i = 0; i < expected.size(); ++i) {
        if (std::memcmp(&expected[i], &actual[i], sizeof(float)) != 0) {
            return ::testing::AssertionFailure() << "float " << i << " (frame " << i / 2 << "): reference "
                                                 << expected[i] << ", fast " << actual[i];
        }
    }
    return ::testing::AssertionSuccess();
}

struct MixerExactness : ::testing::TestWithParam<MixKernels> {
    Voice voices[VOICE_SLOTS]{};
    void ResetVoices() { ::ResetVoices(voices); }
    void SetUp() override {
        if (!MixKernelsAvailable(GetParam())) GTEST_SKIP() << NameOf(GetParam()) << " kernels: not on this processor";
        ResetVoices();
    }
    void TearDown() override { ResetVoices(); }
};

// Each round: a few random voices, then several calls of random length (odd ones too), with volume,
// pan and speed changes between calls as the replay engine makes them between ticks. After every call
// the destination frames and all voice records must be identical.
TEST_P(MixerExactness, RandomVoicesGiveIdenticalFramesAndVoices) {
    std::mt19937 rng(20240607);
    std::vector<OwnedSample> samples = MakeSamples(rng);
    constexpr int ROUNDS = 1500;
    int64_t framesCompared = 0;
    int64_t voicesFreed = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        ResetVoices();
        const int active = 1 + static_cast<int>(Pick(rng, 6));
        for (int k = 0; k < active; ++k) RandomVoice(voices[Pick(rng, MIXED_VOICES)], samples, rng);
        for (int call = 0; call < 5; ++call) {
            const int32_t frames = Pick(rng, 4) == 0 ? static_cast<int32_t>(Pick(rng, 9))
                                                     : static_cast<int32_t>(Pick(rng, 1100));
            std::vector<float> expected(static_cast<size_t>(frames) * 2 + 2);
            RandomFrames(expected, rng);
            std::vector<float> actual = expected;
            Voice before[VOICE_SLOTS];
            std::memcpy(before, voices, sizeof voices);

            MixVoicesReference(voices, MIX, expected.data(), frames);
            Voice reference[VOICE_SLOTS];
            std::memcpy(reference, voices, sizeof voices);
            std::memcpy(voices, before, sizeof voices);
            MixVoicesWith(GetParam(), voices, MIX, actual.data(), frames);

            ASSERT_TRUE(SameBits(expected, actual)) << "round " << round << " call " << call << ", " << frames << " frames";
            ASSERT_TRUE(SameVoices(reference, voices)) << "round " << round << " call " << call;
            framesCompared += frames;
            for (int i = 0; i < MIXED_VOICES; ++i) voicesFreed += before[i].sample != nullptr && voices[i].sample == nullptr;

            // What a tick may change before the next call.
            for (int i = 0; i < MIXED_VOICES; ++i) {
                Voice& v = voices[i];
                if (v.sample == nullptr || Pick(rng, 3) != 0) continue;
                if (Pick(rng, 2)) RandomVolumes(v, rng);
                if (Pick(rng, 3) == 0) RandomSpeed(v, rng);
            }
        }
    }
    EXPECT_GT(framesCompared, ROUNDS * 1000);
    EXPECT_GT(voicesFreed, 50);  // samples without loop ran out and freed their voices
}

// The cases the kernels treat apart, each spelled out: a silent voice (gains 0) that still moves and
// wraps, a one-sided pan, a stretch of one frame, a short loop lapped many times in one call, speeds
// just below and above the limits where the widest kernels change their way of loading (1, 15/7 and
// 30/7 frames per output frame), and a backward voice in a ping-pong loop, all mixed together over a
// long call.
TEST_P(MixerExactness, SilentOneSidedAndBorderSpeedsMatch) {
    std::mt19937 rng(7);
    std::vector<OwnedSample> samples(4);
    MakeSample(samples[0], rng, 5000, LOOP_FORWARD, 100, 4900);
    MakeSample(samples[1], rng, 3000, LOOP_PINGPONG, 1000, 2000);
    MakeSample(samples[2], rng, 900, LOOP_NONE, 0, 900);
    MakeSample(samples[3], rng, 64, LOOP_FORWARD, 40, 13);  // many laps in one call
    const uint32_t border = 0x4924924au;  // 30 / 7 frames per output frame, as a fraction over 4
    const uint32_t narrow = 0x24924925u;  // 15 / 7, as a fraction over 2
    struct Setup {
        int sample;
        int32_t left;
        int32_t right;
        int32_t speedInteger;
        uint32_t speedFraction;
        int32_t direction;
    };
    const Setup setups[] = {
        {0, 0, 0, 1, 0x12345678u, DIRECTION_FORWARD},        {0, 127, 0, 0, 0x9abcdef1u, DIRECTION_FORWARD},
        {0, 0, 127, 2, 0x0000ffffu, DIRECTION_FORWARD},      {0, 60, 61, 4, border - 2, DIRECTION_FORWARD},
        {0, 60, 61, 4, border + 2, DIRECTION_FORWARD},       {1, 90, 30, 4, border - 2, DIRECTION_BACKWARD},
        {0, 33, 99, 2, narrow - 2, DIRECTION_FORWARD},       {1, 99, 33, 2, narrow + 2, DIRECTION_BACKWARD},
        {1, 90, 30, 1, 0x80000001u, DIRECTION_BACKWARD},     {1, 0, 0, 3, 0x11111111u, DIRECTION_BACKWARD},
        {2, 127, 127, 1, 0x00000001u, DIRECTION_FORWARD},    {0, 64, 64, 0, 0x00000100u, DIRECTION_FORWARD},
        {0, 45, 80, 1, 0x00000000u, DIRECTION_FORWARD},      {1, 80, 45, 0, 0xfffffffeu, DIRECTION_BACKWARD},
        {0, 70, 20, 1, 0x00000002u, DIRECTION_FORWARD},      {3, 100, 7, 0, 0x5f3c1a27u, DIRECTION_FORWARD},
        {3, 3, 120, 1, 0x00000000u, DIRECTION_FORWARD},      {3, 64, 64, 2, 0xe38e38e3u, DIRECTION_FORWARD},
        {3, 0, 0, 0, 0x9999999au, DIRECTION_FORWARD},
    };
    for (int32_t frames : {1, 2, 3, 7, 8, 9, 15, 16, 17, 882, 2000}) {
        ResetVoices();
        for (size_t i = 0; i < std::size(setups); ++i) {
            const Setup& u = setups[i];
            Voice& v = voices[i * 3];
            v.sample = &samples[static_cast<size_t>(u.sample)].sample;
            v.leftVolume = v.rampLeftTarget = u.left;
            v.rightVolume = v.rampRightTarget = u.right;
            v.rampLeftCurrent = static_cast<uint32_t>(u.left) * 256;
            v.rampRightCurrent = static_cast<uint32_t>(u.right) * 256;
            v.speedInteger = u.speedInteger;
            v.speedFraction = u.speedFraction;
            v.direction = u.direction;
            v.position = u.direction == DIRECTION_BACKWARD ? 2900 : 50;
            v.positionFraction = 0x7654321u;
        }
        for (int call = 0; call < 4; ++call) {
            std::vector<float> expected(static_cast<size_t>(frames) * 2);
            RandomFrames(expected, rng);
            std::vector<float> actual = expected;
            Voice before[VOICE_SLOTS];
            std::memcpy(before, voices, sizeof voices);
            MixVoicesReference(voices, MIX, expected.data(), frames);
            Voice reference[VOICE_SLOTS];
            std::memcpy(reference, voices, sizeof voices);
            std::memcpy(voices, before, sizeof voices);
            MixVoicesWith(GetParam(), voices, MIX, actual.data(), frames);
            ASSERT_TRUE(SameBits(expected, actual)) << frames << " frames, call " << call;
            ASSERT_TRUE(SameVoices(reference, voices)) << frames << " frames, call " << call;
        }
    }
}

// A boundary exactly at the end of a call: the stretch ends there and the loop is handled within this
// call, at speeds that divide the distance exactly, forward and backward.
TEST_P(MixerExactness, BoundaryAtTheEndOfACallIsHandledInThatCall) {
    std::mt19937 rng(3);
    std::vector<OwnedSample> samples(2);
    MakeSample(samples[0], rng, 400, LOOP_FORWARD, 100, 300);
    MakeSample(samples[1], rng, 400, LOOP_PINGPONG, 100, 300);
    for (int32_t frames : {1, 8, 10, 16, 40}) {
        for (uint32_t speedFraction : {0u, 0x80000000u, 0x40000000u}) {
            ResetVoices();
            for (int k = 0; k < 3; ++k) {
                Voice& v = voices[k];
                v.sample = &samples[k == 2 ? 1 : 0].sample;
                v.leftVolume = v.rampLeftTarget = 40;
                v.rightVolume = v.rampRightTarget = k == 1 ? 0 : 70;
                v.rampLeftCurrent = 40 * 256;
                v.rampRightCurrent = static_cast<uint32_t>(v.rightVolume) * 256;
                v.speedInteger = speedFraction == 0 ? 1 : 0;
                v.speedFraction = speedFraction;
                const double speed = speedFraction == 0 ? 1.0 : speedFraction / 4294967296.0;
                const auto distance = static_cast<int64_t>(frames * speed * 4294967296.0);
                v.direction = k == 2 ? DIRECTION_BACKWARD : DIRECTION_FORWARD;
                const int64_t p = k == 2 ? (int64_t{100} << 32) + distance : (int64_t{400} << 32) - distance;
                v.position = static_cast<int32_t>(p >> 32);
                v.positionFraction = static_cast<uint32_t>(p);
            }
            std::vector<float> expected(static_cast<size_t>(frames) * 2, 0.0f);
            std::vector<float> actual = expected;
            Voice before[VOICE_SLOTS];
            std::memcpy(before, voices, sizeof voices);
            MixVoicesReference(voices, MIX, expected.data(), frames);
            Voice reference[VOICE_SLOTS];
            std::memcpy(reference, voices, sizeof voices);
            EXPECT_EQ(reference[0].position, 100) << "the forward voice wrapped within the call";
            std::memcpy(voices, before, sizeof voices);
            MixVoicesWith(GetParam(), voices, MIX, actual.data(), frames);
            ASSERT_TRUE(SameBits(expected, actual)) << frames << " frames";
            ASSERT_TRUE(SameVoices(reference, voices)) << frames << " frames at fraction " << speedFraction;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, MixerExactness, ::testing::ValuesIn(ALL_KERNELS),
                         [](const ::testing::TestParamInfo<MixKernels>& info) {
                             return std::string(info.param == MIX_KERNELS_AVX512 ? "Avx512"
                                                : info.param == MIX_KERNELS_AVX2 ? "Avx2"
                                                                                 : "Baseline");
                         });

// Whole songs. Both renders split the song exactly as the block renderer does (ticks and block edges),
// since the call pattern is part of what the mixer's result depends on.
using MixFunction = void (*)(Voice*, const MixSettings&, float*, int32_t);
MixKernels songKernels = MIX_KERNELS_BASELINE;
void MixWithSongKernels(Voice* voices, const MixSettings& mix, float* dest, int32_t frames) {
    MixVoicesWith(songKernels, voices, mix, dest, frames);
}

void RenderBlockWith(Player* player, MixFunction mix, float* block) {
    Module* module = player->module;
    const int32_t blockLength = player->mix.blockLength;
    std::memset(block, 0, static_cast<size_t>(blockLength) * 8);
    int32_t done = 0;
    int32_t left = module->tickSamplesLeft;
    while (done < blockLength) {
        if (left <= 0) {
            module->tickHandler(player);
            left = module->samplesPerTick < 1 ? 1 : module->samplesPerTick;
        }
        const int32_t stretch = left < blockLength - done ? left : blockLength - done;
        mix(player->voices, player->mix, block + static_cast<size_t>(done) * 2, stretch);
        done += stretch;
        left -= stretch;
    }
    module->tickSamplesLeft = left;
}

std::vector<float> RenderSong(Module* module, MixFunction mix, int32_t blocks) {
    replaytest::PlayerPtr player = replaytest::MakePlayer(module);
    ResetPlayback(player.get());
    const size_t blockValues = static_cast<size_t>(player->mix.blockLength) * 2;
    std::vector<float> out(static_cast<size_t>(blocks) * blockValues);
    for (int32_t b = 0; b < blocks; ++b) RenderBlockWith(player.get(), mix, out.data() + static_cast<size_t>(b) * blockValues);
    return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct SongExactness : ::testing::TestWithParam<std::string> {};

// 20 seconds of each song: the reference mixer and every available kernel set give the same float
// frames, and the player's own block renderer (fast mixer, vectorised conversion) gives the 16-bit
// samples of the reference frames converted by the plain rounding rule.
TEST_P(SongExactness, RendersIdenticallyWithEveryKernelSet) {
    std::vector<uint8_t> bytes;
    if (GetParam() == "embedded") {
        bytes.assign(moduleImage, moduleImage + moduleImageSize);
    } else {
        XMT_SKIP_WITHOUT_CORPUS();
        bytes = ReadFile(xmt::CorpusPath(GetParam()));
        ASSERT_FALSE(bytes.empty()) << "missing from the corpus: " << GetParam();
    }
    Module* module = LoadModuleFromBytes(bytes);
    ASSERT_NE(module, nullptr);
    const int32_t blockLength = MIX.blockLength;
    const int32_t blocks = 20 * MIX.mixRate / blockLength;
    const std::vector<float> expected = RenderSong(module, MixVoicesReference, blocks);
    bool audible = false;
    for (float f : expected) audible = audible || f != 0.0f;

    for (MixKernels kernels : ALL_KERNELS) {
        if (!MixKernelsAvailable(kernels)) continue;
        songKernels = kernels;
        const std::vector<float> actual = RenderSong(module, MixWithSongKernels, blocks);
        EXPECT_TRUE(SameBits(expected, actual)) << GetParam() << " with the " << NameOf(kernels) << " kernels";
    }

    // The player's path: RenderBlock into the ring.
    OfflineRender* render = BeginOfflineRender(module);
    ASSERT_NE(render, nullptr);
    int64_t mismatches = 0;
    for (int32_t b = 0; b < blocks; ++b) {
        const int16_t* pcm = BlockFrames(render, RenderNextBlock(render));
        for (int32_t i = 0; i < blockLength * 2; ++i) {
            float x = expected[static_cast<size_t>(b) * blockLength * 2 + static_cast<size_t>(i)];
            x = x > 32767.0f ? 32767.0f : x < -32768.0f ? -32768.0f : x;
            mismatches += pcm[i] != static_cast<int16_t>(std::nearbyint(x));
        }
    }
    EndOfflineRender(render);
    EXPECT_EQ(mismatches, 0) << GetParam() << " through the block renderer with the " << NameOf(ChosenMixKernels())
                             << " kernels";
    ModuleFree(module);
    if (GetParam() != "embedded") {
        EXPECT_TRUE(audible) << GetParam() << " rendered silence: nothing was compared";
    }
}

INSTANTIATE_TEST_SUITE_P(Songs, SongExactness,
                         ::testing::Values("embedded", "debian/bomberclone-data__mario_is_a_weenie.xm",
                                           "debian/flobopuyo__flobopuyo_game1.xm",
                                           "debian/heroes-sound-tracks__heroes01.xm",
                                           "debian/pekka-kana-2-data__intro.xm", "debian/rafkill-data__song4.xm"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

MixKernels WidestAvailable() {
    if (MixKernelsAvailable(MIX_KERNELS_AVX512)) return MIX_KERNELS_AVX512;
    return MixKernelsAvailable(MIX_KERNELS_AVX2) ? MIX_KERNELS_AVX2 : MIX_KERNELS_BASELINE;
}

// A named set is taken only when the processor has it; anything else leaves the choice to the processor,
// since the player must play whatever the environment says.
TEST(MixKernelChoice, NamedSetsAreTakenWhereAvailableAndAnythingElseGivesTheWidest) {
    const MixKernels widest = WidestAvailable();
    const MixKernels avx512 = MixKernelsAvailable(MIX_KERNELS_AVX512) ? MIX_KERNELS_AVX512 : widest;
    const MixKernels avx2 = MixKernelsAvailable(MIX_KERNELS_AVX2) ? MIX_KERNELS_AVX2 : widest;
    const struct {
        const char* setting;
        MixKernels expected;
    } cases[] = {
        {"baseline", MIX_KERNELS_BASELINE}, {"avx512", avx512}, {nullptr, widest},   {"", widest},
        {"auto", widest},                   {"AVX512", widest}, {"baseline ", widest}, {"sse2", widest},
        {"avx5120", widest},                {"base", widest},   {"avx2", avx2},        {"AVX2", widest},
        {"avx", widest},                    {"avx2 ", widest},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MixKernelsFor(c.setting), c.expected) << "setting \"" << (c.setting ? c.setting : "(unset)") << "\"";
    }
}

// The player's choice follows this process's environment: CTest sets the variable for the
// mixer_kernels_baseline run, so a run that silently kept the default set fails here.
TEST(MixKernelChoice, ThePlayerTakesTheSetTheEnvironmentNames) {
    const char* setting = std::getenv("XMSOLO_MIX_KERNELS");
    MixKernels expected = WidestAvailable();
    if (setting != nullptr && std::string(setting) == "baseline") expected = MIX_KERNELS_BASELINE;
    if (setting != nullptr && std::string(setting) == "avx2" && MixKernelsAvailable(MIX_KERNELS_AVX2)) {
        expected = MIX_KERNELS_AVX2;
    }
    std::cout << "XMSOLO_MIX_KERNELS=" << (setting ? setting : "(unset)") << ": the player mixes with the "
              << NameOf(ChosenMixKernels()) << " kernels\n";
    EXPECT_EQ(ChosenMixKernels(), expected);
}

// The vectorised conversion against the rounding rule itself, one value at a time: ties, values just
// inside and outside the 16-bit range, and random values, at every count from 0 to 40 frames so that
// every split between the vector loop and the scalar tail is used.
TEST(ConvertToInt16Exactness, MatchesNearestEvenRoundingAndClampingValueByValue) {
    std::mt19937 rng(99);
    std::vector<float> values = {0.5f,     1.5f,     2.5f,     -0.5f,    -1.5f,     -2.5f,    32766.5f, 32767.0f,
                                 32767.4f, 32767.5f, 32768.0f, 40000.0f, -32767.5f, -32768.0f, -32768.5f, -32769.0f,
                                 -40000.0f, 1e30f,   -1e30f,   0.0f,     0.49999997f, -0.49999997f, 12345.5f, -12344.5f};
    std::uniform_real_distribution<float> wide(-50000.0f, 50000.0f);
    std::uniform_int_distribution<int> halves(-70000, 70000);
    for (int i = 0; i < 20000; ++i) values.push_back(i % 2 ? wide(rng) : static_cast<float>(halves(rng)) * 0.5f);
    for (int32_t count = 0; count <= 40; ++count) {
        for (size_t start = 0; start + static_cast<size_t>(count) * 2 <= values.size(); start += 997) {
            std::vector<int16_t> out(static_cast<size_t>(count) * 2 + 1, 0x5555);
            ConvertToInt16(out.data(), values.data() + start, count);
            for (int32_t i = 0; i < count * 2; ++i) {
                float x = values[start + static_cast<size_t>(i)];
                x = x > 32767.0f ? 32767.0f : x < -32768.0f ? -32768.0f : x;
                ASSERT_EQ(out[static_cast<size_t>(i)], static_cast<int16_t>(std::nearbyint(x)))
                    << "value " << values[start + static_cast<size_t>(i)] << " in a run of " << count << " frames";
            }
            ASSERT_EQ(out[static_cast<size_t>(count) * 2], 0x5555) << "wrote past " << count << " frames";
        }
    }
}

// The ramp's current values are rounded without a library call; the result must be nearbyint's,
// clamped to the 32-bit range, for ties, near-ties and the ends of the range.
TEST(RampRoundingExactness, MatchesNearbyintClampedToThe32BitRange) {
    auto expected = [](double x) { return mixing::RoundToU32Plainly(x); };
    std::vector<double> values = {0.0, -0.0, 0.25, 0.5, 0.75, 1.5, 2.5, -0.5, -3.7, 32511.5, 32512.5, 25600.499999999996,
                                  4294967294.5, 4294967294.75, 4294967295.0, 4294967295.4, 4294967295.5, 5e9, 1e300};
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> gain(-0.01, 0.52);
    for (int i = 0; i < 100000; ++i) {
        values.push_back(gain(rng) * 255.0 * 256.0);
        values.push_back(static_cast<double>(rng() % 70000) + 0.5);
        values.push_back(std::nextafter(static_cast<double>(rng() % 70000) + 0.5, i % 2 ? 0.0 : 1e6));
    }
    for (double x : values) ASSERT_EQ(mixing::RoundToU32(x), expected(x)) << "x = " << x;
    // A settled voice keeps its current values: the steady gain of every volume rounds back to it.
    for (uint32_t volume = 0; volume <= 127; ++volume) {
        const double gain = static_cast<float>(volume * double{mixing::c255});
        EXPECT_EQ(mixing::RoundToU32Plainly(gain * 255.0 * 256.0), volume * 256) << "volume " << volume;
    }
}

// Stretch lengths come from a guess checked by multiplications when a voice goes round a loop; the
// answer must be the rounded-up quotient whatever the guess.
TEST(StretchCountExactness, GuessedQuotientsEqualDivision) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 300000; ++i) {
        const uint64_t speed = 1 + rng() % (i % 3 == 0 ? 1000 : 0xffffffffu);
        const uint64_t distance = i % 5 == 0 ? rng() % 5000 : rng() >> 8;
        const uint64_t expected = distance / speed + (distance % speed != 0 ? 1 : 0);
        const int64_t offset = static_cast<int64_t>(rng() % 7) - 3;
        const uint64_t guesses[] = {0, 1, 2, expected, static_cast<uint64_t>(std::max<int64_t>(0, static_cast<int64_t>(expected) + offset)),
                                    rng() % 100000, uint64_t{1} << 31};
        for (uint64_t guess : guesses) {
            ASSERT_EQ(mixing::CeilQuotient(distance, speed, guess), expected)
                << distance << " / " << speed << " guessing " << guess;
        }
    }
}

}  // namespace
