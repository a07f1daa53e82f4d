// Tempo and the start state of playback.
#include <gtest/gtest.h>

#include "mixer/voice.h"
#include "replay/replay.h"
#include "tests/support/replay_fixture.h"

namespace {

using replaytest::MakePlayer;

TEST(ReplayTempo, FramesPerTick) {
    struct Case {
        int bpm;
        int32_t frames;
    };
    // 49, 63, 98 and 126 come out one below 44100 * 5 / (2 * bpm) because the tick rate is single precision.
    const Case cases[] = {{125, 882}, {126, 874}, {32, 3445}, {255, 432}, {100, 1102}, {49, 2249},
                          {63, 1749}, {98, 1124}, {35, 3150}, {70, 1575}, {1, 110249}};
    // Each case uses a fresh zeroed Module; SetBpm writes both bpm and samplesPerTick, and 1 BPM
    // gives 110249 rather than 110250.
    for (const Case& c : cases) {
        Module module{};
        auto player = MakePlayer(&module);
        SetBpm(player.get(), c.bpm);
        EXPECT_EQ(module.bpm, c.bpm);
        EXPECT_EQ(module.samplesPerTick, c.frames) << c.bpm;
    }
}

TEST(ReplayTempo, TempoBelowOneCountsAsOne) {
    // Zero and negative tempos are stored as 1 and get the 1 BPM figure, 110249 frames.
    for (int bpm : {0, -1, -32768}) {
        Module module{};
        auto player = MakePlayer(&module);
        SetBpm(player.get(), bpm);
        EXPECT_EQ(module.bpm, 1);
        EXPECT_EQ(module.samplesPerTick, 110249);
    }
}

TEST(ReplayTempo, HugeTempoStillHasAFrame) {
    Module module{};
    auto player = MakePlayer(&module);
    // Here the quotient truncates to 0 frames, yet the tick still lasts one frame.
    SetBpm(player.get(), 1000000000);
    EXPECT_EQ(module.samplesPerTick, 1);
}

TEST(ReplayReset, StartState) {
    Module module{};
    auto player = MakePlayer(&module);
    ResetVoices(player->voices);
    module.channelCount = 4;
    module.defaultGlobalVolume = 64;
    module.defaultSpeed = 5;
    module.defaultBpm = 126;
    module.globalVolume = 3;
    module.speed = 2;
    module.row = 17;
    module.order = 9;
    module.nextRow = 18;
    module.nextOrder = 10;
    module.tick = 1;
    module.patternDelayTicks = 4;
    module.tickSamplesLeft = 99;
    module.timeMs = 1234;
    player->renderedFrames = 5555;
    // Every channel gets marker values, so the test can tell which ones the reset touches.
    for (Channel& c : player->channels) {
        c.volume = 33;
        c.voice = &player->voices[60];
    }
    // The reset reloads global volume, speed and tempo from the module's defaults and zeroes
    // position, tick and timing counters.
    ResetPlayback(player.get());
    EXPECT_EQ(module.globalVolume, 64);
    EXPECT_EQ(module.speed, 5);
    EXPECT_EQ(module.row, 0);
    EXPECT_EQ(module.order, 0);
    EXPECT_EQ(module.nextRow, -1);
    EXPECT_EQ(module.nextOrder, -1);
    EXPECT_EQ(module.tick, 0);
    EXPECT_EQ(module.patternDelayTicks, 0);
    EXPECT_EQ(module.tickSamplesLeft, 0);
    EXPECT_EQ(module.timeMs, 0);
    EXPECT_EQ(player->renderedFrames, 0);
    EXPECT_EQ(module.bpm, 126);
    // 874 frames is the 126 BPM figure, so the reset applies SetBpm's rule too.
    EXPECT_EQ(module.samplesPerTick, 874);
    for (int i = 0; i < 4; ++i) {
        // Each of the first channelCount channels is bound back to the voice with its own index.
        EXPECT_EQ(player->channels[i].voice, &player->voices[i]);
        EXPECT_EQ(player->channels[i].volume, 0);
    }
    // Channels beyond the module's count are not touched.
    EXPECT_EQ(player->channels[4].volume, 33);
    EXPECT_EQ(player->channels[4].voice, &player->voices[60]);
}

TEST(ReplayReset, ChannelCountBeyondTheTableResetsOnlyTheTable) {
    Module module{};
    auto player = MakePlayer(&module);
    ResetVoices(player->voices);
    module.channelCount = 200;
    module.defaultBpm = 125;
    ResetPlayback(player.get());
    // Asked for 200 channels, the reset still binds channel 31 to voice 31.
    EXPECT_EQ(player->channels[31].voice, &player->voices[31]);
    module.channelCount = -3;
    player->channels[0].volume = 7;
    ResetPlayback(player.get());
    // A negative count resets no channel: channel 0 keeps the volume 7 set before.
    EXPECT_EQ(player->channels[0].volume, 7);
}

}  // namespace
