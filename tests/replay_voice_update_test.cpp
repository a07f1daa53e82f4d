// Channel-to-voice update: speeds and frequencies under both tables, volumes, gains, pan, note starts.
#include <gtest/gtest.h>

#include <cstdint>

#include "mixer/settings.h"
#include "mixer/voice.h"
#include "replay/replay.h"
#include "tests/support/replay_fixture.h"

namespace {

// A voice speed: whole source frames per output frame and a 32-bit fraction of one.
struct Speed {
    int32_t integer;
    uint32_t fraction;
    bool operator==(const Speed&) const = default;
};

// The voice speed for a frequency: whole frames, then the remainder over the rate with the whole part as the
// low word of the dividend.
Speed SpeedOf(int64_t frequency) {
    const uint64_t whole = static_cast<uint64_t>(frequency) / 44100;
    const uint64_t rest = static_cast<uint64_t>(frequency) % 44100;
    // For 8363 Hz: whole 0, rest 8363, fraction (8363 << 32) / 44100 = 814485521. For 44100 Hz:
    // whole 1, rest 0, and 1 / 44100 truncates to fraction 0.
    return {static_cast<int32_t>(whole), static_cast<uint32_t>(((rest << 32) + whole) / 44100)};
}

// Each test drives one channel bound to voices[3] of a freshly reset voice table, with flags 1
// (the linear table) and global volume 64.
struct VoiceUpdateTest : ::testing::Test {
    Module module{};
    replaytest::PlayerPtr player = replaytest::MakePlayer(&module);
    Voice* voices = player->voices;
    Channel channel{};
    void SetUp() override {
        ResetVoices(voices);
        module.flags = 1;
        module.globalVolume = 64;
        channel.voice = &voices[3];
    }
    // Only UPDATE_FREQUENCY is requested, so the result shows the speed step alone; flags 1
    // selects the linear table and 0 the Amiga one.
    Speed SpeedAfter(int32_t period, int32_t periodDelta, bool linear) {
        module.flags = linear ? 1 : 0;
        channel.period = period;
        channel.periodDelta = periodDelta;
        channel.updateFlags = UPDATE_FREQUENCY;
        UpdateVoice(player.get(), &channel, &emptySample);
        return {channel.voice->speedInteger, channel.voice->speedFraction};
    }
    // Sets the four volumes the voice volume is built from and requests only the volume step.
    int32_t VolumeAfter(int32_t global, int32_t fadeout, int32_t volume, int32_t envelope) {
        module.globalVolume = global;
        channel.fadeoutVolume = fadeout;
        channel.volume = volume;
        channel.volEnvValue = envelope;
        channel.updateFlags = UPDATE_VOLUME;
        UpdateVoice(player.get(), &channel, &emptySample);
        return channel.voice->volume;
    }
    // Returns the pan the voice ends up with for a channel pan and a pan envelope value.
    int32_t PanAfter(int32_t pan, int32_t envelope) {
        channel.pan = pan;
        channel.panEnvValue = envelope;
        channel.updateFlags = UPDATE_PAN;
        UpdateVoice(player.get(), &channel, &emptySample);
        return channel.voice->pan;
    }
};

TEST_F(VoiceUpdateTest, SpeedRuleFigures) {
    // SpeedOf divides by a fixed 44100, so it matches only while the player mixes at that rate.
    ASSERT_EQ(player->mix.mixRate, 44100);
    EXPECT_EQ(SpeedOf(8363), (Speed{0, 814485521u}));
    EXPECT_EQ(SpeedOf(44100), (Speed{1, 0u}));
    EXPECT_EQ(SpeedOf(179801), (Speed{4, 331228657u}));
}

TEST_F(VoiceUpdateTest, Frequencies) {
    struct Case {
        bool linear;
        int32_t period, delta;
        int64_t frequency;
    };
    // Linear: 4608 gives 8363 Hz and every 768 less doubles it, 3840 to 16726 and 5376 to 4181; a
    // positive delta raises the pitch (64 gives 8860, -64 gives 7893). Amiga: 1712 gives 8362 and
    // a quarter of it about four times that, 33451; 1800 with delta -88 matches 1712. Periods 1 <<
    // 24, 143360 and -5 all give the 100 Hz floor.
    const Case cases[] = {
        {true, 4608, 0, 8363},      {true, 3840, 0, 16726},   {true, 5376, 0, 4181},
        {true, 4608, 64, 8860},     {true, 4608, -64, 7893},  {true, 1 << 24, 0, 100},
        {true, -40000, 0, 100},  // beyond the 32-bit range: counts as negative
        {true, -9000, 0, 1804003319},  // still inside the range
        {false, 1712, 0, 8362},     {false, 428, 0, 33451},   {false, 143360, 0, 100},
        {false, -5, 0, 100},        {false, 1800, -88, 8362}, {false, 1 << 24, 1000, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpeedAfter(c.period, c.delta, c.linear), SpeedOf(c.frequency))
            << (c.linear ? "linear " : "amiga ") << c.period << "+" << c.delta;
    }
}

TEST_F(VoiceUpdateTest, ZeroPeriodKeepsTheSpeedButNotTheOtherUpdates) {
    for (bool linear : {true, false}) {
        const Speed before = SpeedAfter(4608, 0, linear);
        module.globalVolume = 64;
        channel.volume = channel.volEnvValue = 64;
        channel.fadeoutVolume = 65536;
        channel.period = 300;
        channel.periodDelta = -300;
        // A period plus delta of 0 clears the frequency request and leaves the voice speed as it
        // was, while the volume request still runs and gives 127.
        channel.updateFlags = UPDATE_FREQUENCY | UPDATE_VOLUME;
        UpdateVoice(player.get(), &channel, &emptySample);
        EXPECT_EQ(channel.updateFlags, UPDATE_VOLUME);
        EXPECT_EQ((Speed{channel.voice->speedInteger, channel.voice->speedFraction}), before);
        EXPECT_EQ(channel.voice->volume, 127);
    }
}

// A channel remembers the speed its last pitch gave; asking again must give the speed a channel without
// that memory works out, whichever of its inputs changed in between (or none).
TEST_F(VoiceUpdateTest, RepeatedSpeedsFollowEveryInput) {
    struct Step {
        const char* what;
        int32_t rate;
        EffectSet effects;
        bool linear;
        int32_t period, delta;
    };
    const Step steps[] = {
        {"first", 44100, EFFECTS_CLASSIC, true, 4608, 0},    {"same again", 44100, EFFECTS_CLASSIC, true, 4608, 0},
        {"delta", 44100, EFFECTS_CLASSIC, true, 4608, 16},   {"period", 44100, EFFECTS_CLASSIC, true, 4624, 0},
        {"same sum", 44100, EFFECTS_CLASSIC, true, 4608, 16}, {"table", 44100, EFFECTS_CLASSIC, false, 4608, 16},
        {"rate", 48000, EFFECTS_CLASSIC, false, 4608, 16},    {"set", 48000, EFFECTS_FULL, false, 4608, 16},
        {"set back", 48000, EFFECTS_CLASSIC, false, 4608, 16}, {"rate back", 44100, EFFECTS_CLASSIC, false, 4608, 16},
        {"full linear", 44100, EFFECTS_FULL, true, 1000, 3},  {"same again", 44100, EFFECTS_FULL, true, 1000, 3},
    };
    for (const Step& s : steps) {
        player->mix.mixRate = s.rate;
        player->effects = s.effects;
        const Speed remembered = SpeedAfter(s.period, s.delta, s.linear);
        // The step's result is compared with that of a fresh channel holding only the voice
        // pointer; putting kept back then carries the remembered speed into the next step, so a
        // stale memory, e.g. after the mix rate or effect set changed, would show as a mismatch.
        const Channel kept = channel;
        channel = Channel{};
        channel.voice = kept.voice;
        const Speed fresh = SpeedAfter(s.period, s.delta, s.linear);
        channel = kept;
        EXPECT_EQ(remembered, fresh) << s.what;
    }
}

// Likewise the voice volume, which the channel remembers with the four volumes it came from.
TEST_F(VoiceUpdateTest, RepeatedVolumesFollowEveryInput) {
    struct Step {
        const char* what;
        int32_t global, fadeout, volume, envelope;
    };
    const Step steps[] = {
        {"first", 64, 65536, 64, 64},   {"same again", 64, 65536, 64, 64}, {"global", 40, 65536, 64, 64},
        {"fadeout", 40, 30000, 64, 64}, {"volume", 40, 30000, 20, 64},     {"envelope", 40, 30000, 20, 33},
        {"all back", 64, 65536, 64, 64}, {"silent", 0, 65536, 64, 64},     {"same again", 0, 65536, 64, 64},
    };
    for (const Step& s : steps) {
        const int32_t remembered = VolumeAfter(s.global, s.fadeout, s.volume, s.envelope);
        // The same check as for speeds: the fresh channel keeps only its voice, then the
        // remembered state is put back for the next step.
        const Channel kept = channel;
        channel = Channel{};
        channel.voice = kept.voice;
        const int32_t fresh = VolumeAfter(s.global, s.fadeout, s.volume, s.envelope);
        channel = kept;
        EXPECT_EQ(remembered, fresh) << s.what;
    }
}

TEST_F(VoiceUpdateTest, Volumes) {
    // Full volumes give 127, the top of the voice range; halving global volume or fadeout gives
    // 63, channel volume 10 gives 19, and 1 with envelope 1 or a zero fadeout gives 0.
    EXPECT_EQ(VolumeAfter(64, 65536, 64, 64), 127);
    EXPECT_EQ(VolumeAfter(32, 65536, 64, 64), 63);
    EXPECT_EQ(VolumeAfter(64, 65536, 10, 64), 19);
    EXPECT_EQ(VolumeAfter(64, 65536, 1, 1), 0);
    EXPECT_EQ(VolumeAfter(64, 0, 64, 64), 0);
    EXPECT_EQ(VolumeAfter(64, 32768, 64, 64), 63);
    // A sample default volume beyond 64 (only from a module built in memory) stays within the voice range.
    EXPECT_EQ(VolumeAfter(64, 65536, 255, 64), 127);
}

TEST_F(VoiceUpdateTest, GainsRunFromLeftAtPanZeroToRightAt255) {
    struct Case {
        int32_t volume, pan, left, right;
    };
    // Pan 0 puts all 127 left and 255 all right; at the centre 127 splits 63/63 while 100 splits
    // 49/50 and 255 gives 127/128, so the right side can get the larger share.
    const Case cases[] = {{127, 0, 127, 0}, {127, 255, 0, 127}, {127, 128, 63, 63}, {100, 128, 49, 50},
                          {255, 128, 127, 128}, {127, 64, 95, 31}};
    for (const Case& c : cases) {
        Voice& v = *channel.voice;
        v.volume = c.volume;
        // The pan step recomputes both gains with the voice's volume.
        EXPECT_EQ(PanAfter(c.pan, 32), c.pan);
        EXPECT_EQ(v.leftVolume, c.left) << c.volume << " at " << c.pan;
        EXPECT_EQ(v.rightVolume, c.right) << c.volume << " at " << c.pan;
    }
    // The volume step computes the same gains from the pan the voice holds.
    PanAfter(0, 32);
    // With pan 0 already in the voice, the volume step gives all 127 to the left.
    VolumeAfter(64, 65536, 64, 64);
    EXPECT_EQ(channel.voice->leftVolume, 127);
    EXPECT_EQ(channel.voice->rightVolume, 0);
}

TEST_F(VoiceUpdateTest, PanEnvelopeFactor) {
    struct Case {
        int32_t pan, envelope, voicePan;
    };
    // Envelope 32 leaves the pan as it is (100 stays 100, 31 stays 31); at pan 128, envelopes 0
    // and 64 reach the two edges; results are clamped to 0..255, so -20, 300, -300 and 1 << 20
    // land on an edge.
    const Case cases[] = {{128, 0, 0},  {128, 64, 255}, {200, 40, 208}, {0, 64, 0},    {255, 0, 255},
                          {0, 0, 0},    {255, 64, 255}, {100, 32, 100}, {31, 32, 31},  {64, 40, 80},
                          {96, 20, 60}, {-20, 64, 0},   {300, 0, 255},  {-300, 64, 0}, {1 << 20, 0, 255}};
    for (const Case& c : cases) EXPECT_EQ(PanAfter(c.pan, c.envelope), c.voicePan) << c.pan << " " << c.envelope;
}

TEST_F(VoiceUpdateTest, NotesAlternateBetweenTheTwinVoices) {
    Sample first{}, second{}, third{};
    module.globalVolume = 64;
    channel.volume = channel.volEnvValue = 64;
    channel.fadeoutVolume = 65536;
    channel.pan = 0;
    channel.period = 4608;

    channel.updateFlags = UPDATE_TRIGGER | UPDATE_VOLUME | UPDATE_PAN | UPDATE_FREQUENCY;
    UpdateVoice(player.get(), &channel, &first);
    ASSERT_EQ(channel.voice, &voices[3]);  // a free voice takes the note itself
    EXPECT_EQ(voices[3].sample, &first);
    EXPECT_EQ(voices[3].leftVolume, 127);
    // This playback state on voice 3 shows below which fields the switch copies, resets or leaves
    // on the old note.
    voices[3].position = 500;
    voices[3].rampLeftCurrent = 127 * 256;
    voices[3].rampFramesLeft = 9;
    voices[3].direction = DIRECTION_BACKWARD;

    channel.updateFlags = UPDATE_TRIGGER;
    // A second trigger while voice 3 sounds moves the channel to its twin, 32 voices on, 35.
    UpdateVoice(player.get(), &channel, &second);
    ASSERT_EQ(channel.voice, &voices[35]);
    EXPECT_EQ(voices[35].index, 35);
    EXPECT_EQ(voices[35].sample, &second);
    // The twin starts its sample at frame 0 going forward, with its own index and cleared ramps.
    EXPECT_EQ(voices[35].position, 0);
    EXPECT_EQ(voices[35].direction, DIRECTION_FORWARD);
    EXPECT_EQ(voices[35].rampLeftCurrent + voices[35].rampRightCurrent, 0u);
    EXPECT_EQ(voices[35].rampFramesLeft, 0);
    EXPECT_EQ(voices[35].leftVolume, 127);  // carried over by the copy until recomputed
    // The old note keeps running, silenced, so that the mixer fades it out.
    EXPECT_EQ(voices[3].sample, &first);
    EXPECT_EQ(voices[3].position, 500);
    EXPECT_EQ(voices[3].rampLeftCurrent, 127u * 256);
    EXPECT_EQ(voices[3].volume + voices[3].leftVolume + voices[3].rightVolume, 0);

    voices[35].position = 77;
    channel.updateFlags = UPDATE_TRIGGER;
    // The third note switches back to voice 3, leaving the second note on 35 where it was but
    // silenced.
    UpdateVoice(player.get(), &channel, &third);
    ASSERT_EQ(channel.voice, &voices[3]);
    EXPECT_EQ(voices[3].index, 3);
    EXPECT_EQ(voices[3].sample, &third);
    EXPECT_EQ(voices[35].sample, &second);
    EXPECT_EQ(voices[35].position, 77);
    EXPECT_EQ(voices[35].leftVolume, 0);
}

TEST_F(VoiceUpdateTest, EmptySampleCountsAsSounding) {
    channel.updateFlags = UPDATE_TRIGGER;
    // The empty sample counts as sounding, so the second trigger moves to the twin just as a real
    // sample would.
    UpdateVoice(player.get(), &channel, &emptySample);
    EXPECT_EQ(channel.voice, &voices[3]);
    channel.updateFlags = UPDATE_TRIGGER;
    UpdateVoice(player.get(), &channel, &emptySample);
    EXPECT_EQ(channel.voice, &voices[35]);
}

}  // namespace
