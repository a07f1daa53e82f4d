// The voice mixer, on voices set up by hand over samples prepared by the real loader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "classic/classic.h"
#include "loader/loader.h"
#include "mixer/mixer.h"
#include "render/render.h"
#include "mixer/settings.h"
#include "mixer/voice.h"
#include "tools/support/byte_stream.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

const float c255 = static_cast<float>(1.0 / 255.0);

struct SampleShape {
    std::vector<int16_t> frames;
    xmw::LoopType loop = xmw::NO_LOOP;
    uint32_t loopStart = 0;
    uint32_t loopLength = 0;
};

// Loads one instrument holding the given 16-bit samples, so the mixer sees exactly what the loader makes.
struct MixerFixture : ::testing::Test {
    Module* module = nullptr;
    std::vector<float> dest;

    Sample* Load(const std::vector<SampleShape>& shapes) {
        xmw::ModuleSpec spec;
        spec.channels = 1;
        spec.orders = {0};
        spec.patterns.resize(1);
        xmw::InstrumentSpec ins;
        for (const auto& shape : shapes) {
            xmw::SampleSpec s;
            s.frames = shape.frames;
            s.sixteenBit = true;
            s.loop = shape.loop;
            s.loopStart = shape.loopStart;
            s.loopLength = shape.loopLength;
            ins.samples.push_back(s);
        }
        spec.instruments.push_back(ins);
        module = LoadModuleFromBytes(xmw::WriteXm(spec));
        EXPECT_NE(module, nullptr);
        return module ? module->instruments[0].samples[0] : nullptr;
    }

    Voice voices[VOICE_SLOTS]{};
    MixSettings mix{DEFAULT_MIX_RATE, DEFAULT_BUFFER_MS, 0.0f, 0, 0, 0, 0, 0.0f};
    void ResetVoices() { ::ResetVoices(voices); }
    void SetUp() override {
        DeriveMixSettings(&mix);
        ResetVoices();
    }
    void TearDown() override {
        ResetVoices();
        ModuleFree(module);
    }

    // A voice already at its steady gains: no ramp pending.
    Voice& Steady(int slot, Sample* s, int32_t left, int32_t right, int32_t speedInteger, uint32_t speedFraction) {
        Voice& v = voices[slot];
        v.sample = s;
        v.direction = DIRECTION_FORWARD;
        v.leftVolume = v.rampLeftTarget = left;
        v.rightVolume = v.rampRightTarget = right;
        v.rampLeftCurrent = static_cast<uint32_t>(left) * 256;
        v.rampRightCurrent = static_cast<uint32_t>(right) * 256;
        v.speedInteger = speedInteger;
        v.speedFraction = speedFraction;
        return v;
    }

    float* Mix(int32_t frames) {
        dest.assign(static_cast<size_t>(frames) * 2 + 2, 0.0f);
        MixVoices(voices, mix, dest.data(), frames);
        return dest.data();
    }
};

std::vector<int16_t> Ramp(int n, int16_t from = 1) {
    std::vector<int16_t> f(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) f[static_cast<size_t>(i)] = static_cast<int16_t>(from + i);
    return f;
}

TEST_F(MixerFixture, StretchEndsExactlyAtTheLoopEndForSlowAndFastSpeeds) {
    Sample* s = Load({{Ramp(200), xmw::FORWARD_LOOP, 50, 100}});  // E = 150
    Voice& v = Steady(0, s, 64, 64, 0, 0x80000000u);             // speed 0.5
    v.position = 140;
    Mix(19);
    EXPECT_EQ(v.position, 149);
    EXPECT_EQ(v.positionFraction, 0x80000000u);
    Mix(1);  // the 20th frame reaches the end: wrapped to the loop start
    EXPECT_EQ(v.position, 50);
    EXPECT_EQ(v.positionFraction, 0u);

    Voice& w = Steady(1, s, 64, 64, 1, 0x80000000u);  // speed 1.5: 7 frames from 10 before the end
    w.position = 140;
    Mix(6);
    EXPECT_EQ(w.position, 149);
    Mix(1);
    EXPECT_EQ(w.position, 50);
    EXPECT_EQ(w.positionFraction, 0x80000000u);
}

TEST_F(MixerFixture, InterpolatesBetweenFramesAndAppliesTheGainInSinglePrecision) {
    std::vector<int16_t> frames(16, 0);
    frames[0] = 100;
    frames[1] = 200;
    Sample* s = Load({{frames}});
    Voice& v = Steady(0, s, 51, 0, 0, 1);
    v.positionFraction = 0x80000000u;
    const float* out = Mix(2);
    EXPECT_FLOAT_EQ(out[0], 30.0000019f);
    EXPECT_EQ(out[0], static_cast<float>(150.0 * static_cast<double>(static_cast<float>(51 * double{c255}))));
    EXPECT_EQ(out[1], 0.0f);
}

TEST_F(MixerFixture, PingPongMirrorsAtTheLoopEnd) {
    Sample* s = Load({{Ramp(1100), xmw::PINGPONG_LOOP, 500, 500}});  // E = 1000
    Voice& v = Steady(0, s, 64, 64, 1, 0);
    v.position = 1000;
    v.positionFraction = 1u << 30;  // 1000.25, moving forward
    Mix(1);
    // Mirrored to just under 999.75, moving backward, then one frame back with the lowest bit dropped.
    EXPECT_EQ(v.direction, DIRECTION_BACKWARD);
    EXPECT_EQ(v.position, 998);
    EXPECT_EQ(v.positionFraction, 0xFFFFFFFFu - (1u << 30) - 1u);
}

TEST_F(MixerFixture, ANewNoteRampsUpOver128Frames) {
    Sample* s = Load({{std::vector<int16_t>(4000, 1000), xmw::FORWARD_LOOP, 0, 4000}});
    Voice& v = voices[0];
    v.sample = s;
    v.direction = DIRECTION_FORWARD;
    v.speedInteger = 1;
    v.leftVolume = 100;
    const float* out = Mix(100);
    EXPECT_EQ(out[0], 0.0f);  // the first frame of a ramp uses the old gain
    EXPECT_GT(out[2], 0.0f);
    EXPECT_EQ(v.rampLeftStep, static_cast<float>(100 * double{c255} * (1.0 / 128)));
    EXPECT_NEAR(v.rampLeftStep, 0.0030637258, 1e-9);
    EXPECT_EQ(v.rampLeftCurrent, 20000u);
    EXPECT_EQ(v.rampFramesLeft, 28);
    EXPECT_EQ(v.rampRightStep, 0.0f);
    Mix(28);
    EXPECT_EQ(v.rampFramesLeft, 0);
    EXPECT_EQ(v.rampLeftCurrent, 25600u);
    EXPECT_EQ(v.rampLeftStep, 0.0f);
}

TEST_F(MixerFixture, ASampleWithoutLoopFreesItsVoiceAtItsEnd) {
    Sample* s = Load({{std::vector<int16_t>(300, 500)}});
    Voice& v = Steady(0, s, 127, 127, 1, 0);
    const float* out = Mix(882);
    EXPECT_EQ(v.sample, nullptr);
    EXPECT_EQ(v.position, 0);
    EXPECT_EQ(v.positionFraction, 0u);
    EXPECT_NE(out[2 * 299], 0.0f);
    for (int k = 300; k < 882; ++k) ASSERT_EQ(out[2 * k], 0.0f) << k;
}

TEST_F(MixerFixture, AnOddUnrampedFrameUsesTheRampGain) {
    Sample* s = Load({{std::vector<int16_t>(100, 1000), xmw::FORWARD_LOOP, 0, 100}});
    Voice& v = Steady(0, s, 100, 100, 1, 0);
    v.rampLeftCurrent = 100 * 256 + 100;  // same volume, a slightly higher current gain
    const float* out = Mix(5);
    const float steady = static_cast<float>(1000.0 * static_cast<float>(100 * double{c255}));
    const float ramp = static_cast<float>(1000.0 * static_cast<float>(25700 / 256.0 * double{c255}));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[2 * k], steady) << k;
    EXPECT_EQ(out[8], ramp);
    EXPECT_EQ(out[9], steady);
    EXPECT_EQ(v.rampLeftCurrent, 25700u);
}

TEST_F(MixerFixture, ASampleOfNoFramesIsFreedAtOnce) {
    Load({{std::vector<int16_t>(10, 1)}, {}});
    Sample* empty = module->instruments[0].samples[1];
    ASSERT_EQ(empty->length, 0u);
    ASSERT_EQ(empty->data, nullptr);
    Voice& v = Steady(0, empty, 64, 64, 1, 0);
    Mix(64);
    EXPECT_EQ(v.sample, nullptr);
    Voice& w = Steady(1, &emptySample, 64, 64, 1, 0);
    Mix(64);
    EXPECT_EQ(w.sample, nullptr);
}

// States that well-formed playback never reaches must still read nothing outside the sample
// (the sanitizer build checks the reads) and must end every wrap at once.
TEST_F(MixerFixture, OddStatesStayInsideTheSampleAndFinish) {
    Sample* fwdToEnd = Load({{Ramp(64), xmw::FORWARD_LOOP, 0, 64},
                             {Ramp(64), xmw::PINGPONG_LOOP, 0, 64},
                             {Ramp(64), xmw::FORWARD_LOOP, 63, 1},
                             {Ramp(64), xmw::PINGPONG_LOOP, 10, 1}});
    Sample* pingFromZero = module->instruments[0].samples[1];
    Sample* tinyLoop = module->instruments[0].samples[2];
    Sample* tinyPing = module->instruments[0].samples[3];

    struct Case {
        Sample* sample;
        int32_t position;
        uint32_t fraction;
        int32_t direction;
        int32_t speedInteger;
        uint32_t speedFraction;
    };
    const Case cases[] = {
        {fwdToEnd, 64, 5, DIRECTION_FORWARD, 1, 0},              // at the loop end, which is the sample end
        {fwdToEnd, 63, 0xFFFFFFFFu, DIRECTION_FORWARD, 0, 3},     // just below the end, creeping
        {pingFromZero, 0, 100, DIRECTION_BACKWARD, 0, 1000},      // just above frame 0, heading down
        {pingFromZero, -1, 0xFFFFFFF0u, DIRECTION_FORWARD, 1, 0}, // just below frame 0
        {tinyLoop, 63, 0, DIRECTION_FORWARD, 200, 0},             // far overshoot of a 1-frame loop
        {tinyPing, 10, 0, DIRECTION_FORWARD, 255, 0xFFFFFFFFu},   // far overshoot of a 1-frame ping-pong
        {pingFromZero, 5000, 0, DIRECTION_BACKWARD, 1, 0},        // outside the sample entirely
        {fwdToEnd, -70000, 0, DIRECTION_FORWARD, 1, 0},
        {fwdToEnd, 10, 0, DIRECTION_FORWARD, 0, 0},               // no speed at all
        {tinyLoop, 10, 0, DIRECTION_BACKWARD, 3, 0},              // backward without a ping-pong loop
    };
    for (const Case& c : cases) {
        ResetVoices();
        Voice& v = Steady(0, c.sample, 100, 27, c.speedInteger, c.speedFraction);
        v.position = c.position;
        v.positionFraction = c.fraction;
        v.direction = c.direction;
        for (int call = 0; call < 20; ++call) Mix(884);
        ASSERT_NE(v.sample, nullptr);
        EXPECT_GE(v.position, -1);
        EXPECT_LE(static_cast<int64_t>(v.position), int64_t{c.sample->length});
    }
}

TEST_F(MixerFixture, LoopsReachingBeyondTheSampleAreCutAtItsEnd) {
    Sample* s = Load({{Ramp(32), xmw::FORWARD_LOOP, 8, 16}});
    // Records handed over by something other than the loader: a loop past the end, a start past it.
    s->loopLength = 1000;
    Voice& v = Steady(0, s, 64, 64, 3, 0);
    for (int call = 0; call < 10; ++call) Mix(884);
    EXPECT_GE(v.position, 8);
    EXPECT_LE(v.position, 32);
    s->loopStart = 500;
    Mix(884);
    EXPECT_EQ(v.sample, nullptr);  // no loop left: the sample simply ends
}

}  // namespace
