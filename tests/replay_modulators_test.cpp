// Vibrato, tone portamento, auto-vibrato and the instrument reset, against their exact figures.
#include <gtest/gtest.h>

#include <vector>

#include "replay/internal.h"
#include "replay/replay.h"

namespace {

// Builds a zeroed channel and applies vibrato once. The position must come back unchanged and only
// the frequency flag may be set, because stepping the phase is VibratoAdvance's job. The preset
// periodDelta proves the result replaces it.
int32_t VibratoDelta(int8_t pos, uint8_t depth) {
    Channel channel{};
    channel.vibratoPos = pos;
    channel.vibratoDepth = depth;
    channel.periodDelta = 12345;  // replaced, not added to
    ApplyVibrato(&channel);
    EXPECT_EQ(channel.updateFlags, UPDATE_FREQUENCY);
    EXPECT_EQ(channel.vibratoPos, pos);
    return channel.periodDelta;
}

TEST(ReplayVibrato, Deltas) {
    struct Case {
        int8_t pos;
        uint8_t depth;
        int32_t delta;
    };
    // Positive positions give negative deltas and negative ones positive deltas. For example,
    // position 16 at depth 15 reads the peak 255: 255 * 15 >> 7 = 29, times 4 is 116, negated.
    // Position 31 mirrors to 1: 25 * 15 >> 7 = 2, giving -8. Position -32 reads zero, as 0 does.
    const Case cases[] = {{16, 15, -116}, {-16, 15, 116}, {0, 15, 0}, {-32, 15, 0}, {31, 15, -8},
                          {8, 4, -20},    {4, 8, -24},    {1, 1, 0},  {-1, 15, 8}};
    for (const Case& c : cases) EXPECT_EQ(VibratoDelta(c.pos, c.depth), c.delta) << int(c.pos) << " " << int(c.depth);
}

TEST(ReplayVibrato, MagnitudeTable) {
    // With depth 32, (a * 32) >> 7 = a / 4, so the delta reveals a to within its low two bits; depth 128
    // (beyond any cell value, fine for the arithmetic) gives a itself times 4.
    const int32_t magnitudes[] = {0, 25, 49, 74, 97, 120, 142, 162, 181, 197, 212, 225, 236, 244, 251, 254, 255};
    // Each position 0..16 is checked in both signs. Position 0 negated is still 0, so it expects 0
    // there rather than a positive figure.
    for (int pos = 0; pos <= 16; ++pos) {
        EXPECT_EQ(VibratoDelta(static_cast<int8_t>(pos), 128), -4 * magnitudes[pos]) << pos;
        EXPECT_EQ(VibratoDelta(static_cast<int8_t>(-pos), 128), pos == 0 ? 0 : 4 * magnitudes[pos]) << -pos;
    }
}

TEST(ReplayVibrato, AdvanceFoldsIntoTheSignedRange) {
    // Each triple is start, speed, expected. The sum folds into -32..31: 31 + 15 = 46 becomes -18,
    // 17 + 15 = 32 becomes -32, -32 + 15 = -17, and speed 0 leaves 5 alone.
    const int8_t cases[][3] = {{31, 15, -18}, {0, 15, 15}, {30, 1, 31}, {-32, 15, -17}, {17, 15, -32}, {5, 0, 5}};
    for (const auto& c : cases) {
        Channel channel{};
        channel.vibratoPos = c[0];
        channel.vibratoSpeed = static_cast<uint8_t>(c[1]);
        VibratoAdvance(&channel);
        EXPECT_EQ(channel.vibratoPos, c[2]) << int(c[0]) << " + " << int(c[1]);
    }
}

// Steps one channel toward the target once per tick and records the period. Flags are cleared
// before each call, so every tick, even one already at the target, must raise the frequency flag
// again.
std::vector<int32_t> Portamento(int32_t from, int32_t target, uint8_t speed, int ticks) {
    Channel channel{};
    channel.period = from;
    channel.portaTarget = target;
    channel.portaSpeed = speed;
    std::vector<int32_t> periods;
    for (int i = 0; i < ticks; ++i) {
        channel.updateFlags = 0;
        ApplyTonePortamento(&channel);
        EXPECT_EQ(channel.updateFlags, UPDATE_FREQUENCY);
        periods.push_back(channel.period);
    }
    return periods;
}

TEST(ReplayTonePortamento, StepsWithoutPassingTheTarget) {
    using P = std::vector<int32_t>;
    // Speed 10 moves 40 units a tick in either direction. From 4080 the next step would pass 4100,
    // so it lands on the target and stays there. Speed 0 never moves.
    EXPECT_EQ(Portamento(4000, 4100, 10, 5), (P{4040, 4080, 4100, 4100, 4100}));
    EXPECT_EQ(Portamento(4100, 4000, 10, 4), (P{4060, 4020, 4000, 4000}));
    EXPECT_EQ(Portamento(4000, 4100, 0, 3), (P{4000, 4000, 4000}));
}

struct AutoVibrato {
    uint8_t type, sweep, depth, rate;
};

// periodDelta is reset to 1000 before every tick, so each recorded add is the auto-vibrato's own
// contribution and not a running sum. Each tick also checks that the sweep position never exceeds
// the sweep and the phase stays within 0..255.
std::vector<int32_t> AutoVibratoAdds(const AutoVibrato& settings, int ticks) {
    Instrument instrument{};
    instrument.autoVibratoType = settings.type;
    instrument.autoVibratoSweep = settings.sweep;
    instrument.autoVibratoDepth = settings.depth;
    instrument.autoVibratoRate = settings.rate;
    Channel channel{};
    std::vector<int32_t> adds;
    for (int i = 0; i < ticks; ++i) {
        channel.periodDelta = 1000;
        channel.updateFlags = 0;
        ApplyAutoVibrato(&channel, &instrument);
        EXPECT_EQ(channel.updateFlags, UPDATE_FREQUENCY);
        EXPECT_LE(channel.autoVibratoSweepPos, settings.sweep);
        EXPECT_TRUE(channel.autoVibratoPos >= 0 && channel.autoVibratoPos <= 255);
        adds.push_back(channel.periodDelta - 1000);
    }
    return adds;
}

TEST(ReplayAutoVibrato, Waveforms) {
    using A = std::vector<int32_t>;
    struct Case {
        const char* what;
        AutoVibrato settings;
        A adds;
    };
    // With rate 64, four ticks walk one whole turn: zero, peak, zero, trough. The sweep case grows
    // from 0 as the sweep position climbs toward 4, before the sine turns back down.
    const Case cases[] = {
        {"sine, peak 63", {0, 0, 15, 64}, {0, 14, 0, -15, 0}},
        {"sine with sweep", {0, 4, 8, 16}, {0, 0, 2, 5, 7, 7, 5}},
        {"square", {1, 0, 4, 64}, {4, 4, -4, -4}},
        {"falling ramp", {2, 0, 15, 32}, {0, -4, -8, -12, 15, 11, 7, 3}},
        {"rising ramp", {3, 0, 15, 32}, {0, 3, 7, 11, 15, -12, -8, -4}},
        {"depth 0 adds nothing", {0, 0, 0, 64}, {0, 0, 0, 0}},
        // No waveform has number 4 or more: such an instrument adds nothing.
        {"type 4", {4, 0, 15, 32}, {0, 0, 0, 0}},
        {"type 255", {255, 3, 255, 255}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(AutoVibratoAdds(c.settings, static_cast<int>(c.adds.size())), c.adds) << c.what;
}

TEST(ReplayAutoVibrato, RampEndpointsAndPositions) {
    // One tick each at chosen positions, depth 64 so that the add is the waveform value itself.
    struct Case {
        uint8_t type;
        int32_t pos;
        int32_t w;
    };
    const Case cases[] = {{2, 0, 0},    {2, 127, -64}, {2, 128, 64}, {2, 255, 0}, {3, 0, 0},
                          {3, 128, 64}, {3, 129, -64}, {3, 255, -1}, {1, 127, 64}, {1, 128, -64}};
    // Each case sets the position directly and runs one tick. Rate 200 makes the next position
    // wrap, e.g. 129 + 200 = 329 becomes 73.
    for (const Case& c : cases) {
        Instrument instrument{};
        instrument.autoVibratoType = c.type;
        instrument.autoVibratoDepth = 64;
        instrument.autoVibratoRate = 200;
        Channel channel{};
        channel.autoVibratoPos = c.pos;
        ApplyAutoVibrato(&channel, &instrument);
        EXPECT_EQ(channel.periodDelta, c.w) << int(c.type) << " at " << c.pos;
        EXPECT_EQ(channel.autoVibratoPos, (c.pos + 200) % 256);
    }
}

// Every field the reset touches is first set to a non-start value, so each zero or default read
// afterwards proves the reset wrote it.
TEST(ReplayInstrumentReset, StartState) {
    Sample sample{};
    sample.defaultVolume = 40;
    sample.defaultPan = 200;
    Channel channel{};
    channel.volume = 3;
    channel.pan = -70;
    channel.keyOff = 1;
    channel.volEnvDone = channel.panEnvDone = 1;
    channel.volEnvTick = channel.volEnvPoint = channel.volEnvStep = 7;
    channel.panEnvTick = channel.panEnvPoint = channel.panEnvStep = 7;
    channel.volEnvFixed = 11 << 16;
    channel.panEnvFixed = 12 << 16;
    channel.fadeoutVolume = 5;
    channel.autoVibratoPos = channel.autoVibratoSweepPos = 9;
    channel.vibratoPos = -5;
    channel.period = 4000;
    channel.portaSpeed = 6;
    channel.volumeSlideMemory = 0x21;
    channel.updateFlags = UPDATE_TRIGGER;
    ResetChannelForInstrument(&channel, &sample);
    EXPECT_EQ(channel.volume, 40);
    EXPECT_EQ(channel.pan, 200);
    EXPECT_EQ(channel.volEnvValue, 64);
    EXPECT_EQ(channel.panEnvValue, 32);
    EXPECT_EQ(channel.volEnvTick + channel.volEnvPoint + channel.volEnvStep, 0);
    EXPECT_EQ(channel.panEnvTick + channel.panEnvPoint + channel.panEnvStep, 0);
    EXPECT_EQ(channel.keyOff + channel.volEnvDone + channel.panEnvDone, 0);
    EXPECT_EQ(channel.fadeoutVolume, 65536);
    EXPECT_EQ(channel.autoVibratoPos + channel.autoVibratoSweepPos + channel.vibratoPos, 0);
    // The trigger flag set before the call survives; the reset ORs in volume and pan rather than
    // overwriting the flags.
    EXPECT_EQ(channel.updateFlags, UPDATE_TRIGGER | UPDATE_VOLUME | UPDATE_PAN);
    // Left alone: the running envelope values, the period and the effect settings.
    EXPECT_EQ(channel.volEnvFixed, 11 << 16);
    EXPECT_EQ(channel.panEnvFixed, 12 << 16);
    EXPECT_EQ(channel.period, 4000);
    EXPECT_EQ(channel.portaSpeed, 6);
    EXPECT_EQ(channel.volumeSlideMemory, 0x21);
}

}  // namespace
