// Micro-benchmarks of the voice mixer, per voice-frame, for the fast mixer and the plain reference:
// an unramped forward loop, a ping-pong loop, ramped frames, many short stretches, 64 voices, calls of
// two frames (the fixed cost per voice and call), voices that keep looping silently after a hand-over,
// and the two kinds of voice the corpus songs have most: slow ones, and ones round short loops.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "loader/module.h"
#include "mixer/mixer.h"
#include "mixer/settings.h"
#include "mixer/voice.h"

namespace {

using MixFunction = void (*)(float*, int32_t);

// The voice table and settings every benchmark here mixes with.
Voice voices[VOICE_SLOTS];
MixSettings mix{DEFAULT_MIX_RATE, DEFAULT_BUFFER_MS, 0.0f, 0, 0, 0, 0, 0.0f};

void Fast(float* dest, int32_t frames) { MixVoices(voices, mix, dest, frames); }
void Reference(float* dest, int32_t frames) { MixVoicesReference(voices, mix, dest, frames); }

// A sample laid out as the loader lays it out: frames, the guard frame after the loop end, and
// zero frames behind the last frame.
struct OwnedSample {
    std::vector<int16_t> data;
    Sample sample{};
};

OwnedSample MakeSample(uint32_t length, uint8_t loopMode, uint32_t loopStart, uint32_t loopLength) {
    OwnedSample s;
    s.data.assign(length + 9, 0);
    for (uint32_t i = 0; i < length; ++i) {
        s.data[i] = static_cast<int16_t>(12000.0 * std::sin(i * 0.05) + 3000.0 * std::sin(i * 0.31));
    }
    const uint32_t end = loopStart + loopLength;
    if (loopMode == LOOP_FORWARD) s.data[end] = s.data[loopStart];
    if (loopMode == LOOP_PINGPONG) s.data[end] = s.data[end - 1];
    if (loopMode == LOOP_NONE) s.data[end] = 0;
    s.sample.data = s.data.data();
    s.sample.length = length;
    s.sample.loopStart = loopStart;
    s.sample.loopLength = loopLength;
    s.sample.loopMode = loopMode;
    s.sample.bits = 16;
    return s;
}

// A voice already at its steady gains, so no ramp starts unless a volume changes.
void StartVoice(int slot, Sample* sample, int32_t volume, int32_t pan, uint32_t speedInteger, uint32_t speedFraction) {
    Voice& v = voices[slot];
    v.sample = sample;
    v.volume = volume;
    v.pan = pan;
    v.leftVolume = v.rampLeftTarget = volume * pan / 255;
    v.rightVolume = v.rampRightTarget = volume * (255 - pan) / 255;
    v.rampLeftCurrent = static_cast<uint32_t>(v.leftVolume) * 256;
    v.rampRightCurrent = static_cast<uint32_t>(v.rightVolume) * 256;
    v.speedInteger = static_cast<int32_t>(speedInteger);
    v.speedFraction = speedFraction;
    v.direction = DIRECTION_FORWARD;
    v.position = 0;
    v.positionFraction = 0;
}

void Prepare() {
    DeriveMixSettings(&mix);
    ResetVoices(voices);
}

// Mixes calls of `frames` frames into one buffer over and over; items are voice-frames.
void Run(benchmark::State& state, MixFunction mix, int32_t frames, int voiceCount) {
    std::vector<float> buffer(static_cast<size_t>(frames) * 2, 0.0f);
    for (auto _ : state) {
        mix(buffer.data(), frames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames) * voiceCount);
}

template <MixFunction Mix>
void ForwardLoop(benchmark::State& state) {
    Prepare();
    OwnedSample s = MakeSample(20000, LOOP_FORWARD, 1000, 19000);
    StartVoice(0, &s.sample, 100, 160, 1, 0x1d3a5c71u);
    Run(state, Mix, 882, 1);
}

template <MixFunction Mix>
void PingPong(benchmark::State& state) {
    Prepare();
    OwnedSample s = MakeSample(3000, LOOP_PINGPONG, 500, 2500);
    StartVoice(0, &s.sample, 100, 100, 0, 0xc3a5c71du);
    Run(state, Mix, 882, 1);
}

// Every call changes the volume, so all of its 128 frames are ramped.
template <MixFunction Mix>
void Ramped(benchmark::State& state) {
    Prepare();
    OwnedSample s = MakeSample(20000, LOOP_FORWARD, 1000, 19000);
    StartVoice(0, &s.sample, 100, 128, 1, 0x1d3a5c71u);
    std::vector<float> buffer(256, 0.0f);
    int32_t volume = 100;
    for (auto _ : state) {
        volume = volume == 100 ? 40 : 100;
        voices[0].leftVolume = volume * 128 / 255;
        voices[0].rightVolume = volume * 127 / 255;
        Mix(buffer.data(), 128);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 128);
}

// A 16-frame loop played at about 3 frames per output frame: a loop end every 5 or 6 frames.
template <MixFunction Mix>
void ShortStretches(benchmark::State& state) {
    Prepare();
    OwnedSample s = MakeSample(64, LOOP_FORWARD, 48, 16);
    StartVoice(0, &s.sample, 100, 128, 2, 0xe38e38e3u);
    Run(state, Mix, 882, 1);
}

// All 64 voices at different speeds and pans over a few samples.
template <MixFunction Mix>
void SixtyFourVoices(benchmark::State& state) {
    Prepare();
    std::vector<OwnedSample> samples;
    samples.push_back(MakeSample(20000, LOOP_FORWARD, 1000, 19000));
    samples.push_back(MakeSample(8000, LOOP_PINGPONG, 2000, 6000));
    samples.push_back(MakeSample(30000, LOOP_FORWARD, 0, 30000));
    for (int i = 0; i < MIXED_VOICES; ++i) {
        Sample* sample = &samples[static_cast<size_t>(i % 3)].sample;
        StartVoice(i, sample, 40 + i, (i * 37) % 256, i % 3 == 0 ? 1 : 0, 0x9e3779b9u * static_cast<uint32_t>(i + 1));
    }
    Run(state, Mix, 882, MIXED_VOICES);
}

// The fixed cost of a call: 32 voices over 2 frames, the short call a tick ending near a block's end
// leaves (882-frame ticks in 884-frame blocks).
template <MixFunction Mix>
void TwoFrameCalls(benchmark::State& state) {
    Prepare();
    OwnedSample s = MakeSample(20000, LOOP_FORWARD, 1000, 19000);
    for (int i = 0; i < 32; ++i) StartVoice(i, &s.sample, 30 + i, 100 + i, 1, 0x1d3a5c71u * static_cast<uint32_t>(i + 1));
    Run(state, Mix, 2, 32);
}

// 32 looping voices faded out by hand-overs: volume 0, still moving.
template <MixFunction Mix>
void SilentVoices(benchmark::State& state) {
    Prepare();
    OwnedSample s = MakeSample(20000, LOOP_FORWARD, 1000, 19000);
    for (int i = 0; i < 32; ++i) StartVoice(i, &s.sample, 0, 128, 1, 0x1d3a5c71u * static_cast<uint32_t>(i + 1));
    Run(state, Mix, 882, 32);
}

// 16 voices slower than one frame per output frame, where most frames of the corpus songs lie.
template <MixFunction Mix>
void SlowVoices(benchmark::State& state) {
    Prepare();
    OwnedSample s = MakeSample(20000, LOOP_FORWARD, 1000, 19000);
    for (int i = 0; i < 16; ++i) {
        StartVoice(i, &s.sample, 40 + 5 * i, (i * 53) % 256, 0, 0x40000000u + 0x0b000000u * static_cast<uint32_t>(i));
    }
    Run(state, Mix, 882, 16);
}

// 16 voices round short forward loops (64 to 184 frames) at half to one frame per output frame: a loop
// end every few dozen to a few hundred frames, as chip-style instruments have.
template <MixFunction Mix>
void ShortLoops(benchmark::State& state) {
    Prepare();
    std::vector<OwnedSample> samples;
    for (uint32_t i = 0; i < 4; ++i) samples.push_back(MakeSample(300, LOOP_FORWARD, 100, 64 + 40 * i));
    for (int i = 0; i < 16; ++i) {
        StartVoice(i, &samples[static_cast<size_t>(i % 4)].sample, 50 + 4 * i, (i * 37) % 256, 0,
                   0x80000000u + 0x07000000u * static_cast<uint32_t>(i));
    }
    Run(state, Mix, 882, 16);
}

}  // namespace

BENCHMARK(ForwardLoop<Fast>)->Name("MixVoices/forward_loop");
BENCHMARK(ForwardLoop<Reference>)->Name("MixVoicesReference/forward_loop");
BENCHMARK(PingPong<Fast>)->Name("MixVoices/ping_pong");
BENCHMARK(PingPong<Reference>)->Name("MixVoicesReference/ping_pong");
BENCHMARK(Ramped<Fast>)->Name("MixVoices/ramped");
BENCHMARK(Ramped<Reference>)->Name("MixVoicesReference/ramped");
BENCHMARK(ShortStretches<Fast>)->Name("MixVoices/short_stretches");
BENCHMARK(ShortStretches<Reference>)->Name("MixVoicesReference/short_stretches");
BENCHMARK(SixtyFourVoices<Fast>)->Name("MixVoices/64_voices");
BENCHMARK(SixtyFourVoices<Reference>)->Name("MixVoicesReference/64_voices");
BENCHMARK(TwoFrameCalls<Fast>)->Name("MixVoices/2_frame_calls_32_voices");
BENCHMARK(TwoFrameCalls<Reference>)->Name("MixVoicesReference/2_frame_calls_32_voices");
BENCHMARK(SilentVoices<Fast>)->Name("MixVoices/32_silent_voices");
BENCHMARK(SilentVoices<Reference>)->Name("MixVoicesReference/32_silent_voices");
BENCHMARK(SlowVoices<Fast>)->Name("MixVoices/16_slow_voices");
BENCHMARK(SlowVoices<Reference>)->Name("MixVoicesReference/16_slow_voices");
BENCHMARK(ShortLoops<Fast>)->Name("MixVoices/16_voices_short_loops");
BENCHMARK(ShortLoops<Reference>)->Name("MixVoicesReference/16_voices_short_loops");

BENCHMARK_MAIN();
