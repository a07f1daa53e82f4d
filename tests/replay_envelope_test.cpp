// Envelope stepping: the documented value sequences and malformed envelopes that must stay in bounds.
#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

#include "replay/replay.h"

namespace {

// One envelope definition for StepRun. In these tests flag bit 1 turns the envelope on, bit 2 adds
// sustain and bit 4 adds a loop. The point count can be set apart from the points given, so a
// malformed count can be sent.
struct EnvelopeRun {
    std::vector<std::pair<uint16_t, uint16_t>> points;
    uint8_t flags = 1;
    uint8_t sustain = 0;
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;
    int32_t pointCount = -1;  // -1: the number of points given
};

// Bundles a zeroed channel with its point table, so a test can read the channel's envelope fields
// after StepRun returns.
struct EnvelopeState {
    Channel channel{};
    EnvelopePoint points[ENVELOPE_SLOTS]{};
};

// Steps the volume envelope of a fresh channel; the key is released before call number releaseAt (1-based).
std::vector<int32_t> StepRun(const EnvelopeRun& run, int calls, int releaseAt = 0, EnvelopeState* out = nullptr) {
    EnvelopeState local;
    // When the caller passes no state, the run uses a throwaway local; otherwise the caller's
    // preset fields (such as volEnvFixed) are the starting point.
    EnvelopeState& s = out != nullptr ? *out : local;
    // At most ENVELOPE_SLOTS points are copied, so the table stays in bounds even when the count
    // passed below claims more.
    for (size_t i = 0; i < run.points.size() && i < ENVELOPE_SLOTS; ++i) {
        s.points[i] = EnvelopePoint{run.points[i].first, run.points[i].second};
    }
    // The count handed to StepEnvelope may differ from the points copied, as in the cases with
    // count 200 or 13.
    const int32_t count = run.pointCount >= 0 ? run.pointCount : static_cast<int32_t>(run.points.size());
    std::vector<int32_t> values;
    for (int call = 1; call <= calls; ++call) {
        // Calls start at 1, so the default releaseAt of 0 never fires and the key stays held.
        if (call == releaseAt) s.channel.keyOff = 1;
        if (s.channel.volEnvDone != 0) {
            values.push_back(s.channel.volEnvValue);  // callers stop stepping a finished envelope
            continue;
        }
        // Clearing the flags each call lets the check below prove that this call itself raised
        // UPDATE_VOLUME.
        s.channel.updateFlags = 0;
        StepEnvelope(&s.channel, &s.channel.volEnvPoint, &s.channel.volEnvTick, run.flags, count, s.points,
                     run.loopEnd, run.loopStart, run.sustain, &s.channel.volEnvValue, &s.channel.volEnvFixed,
                     &s.channel.volEnvDone, &s.channel.volEnvStep, UPDATE_VOLUME);
        EXPECT_EQ(s.channel.updateFlags, UPDATE_VOLUME) << "call " << call;
        values.push_back(s.channel.volEnvValue);
    }
    return values;
}

using Values = std::vector<int32_t>;

TEST(ReplayEnvelope, FallingLineIsFlooredAndEndsDone) {
    EnvelopeState s;
    // The value falls by 6.4 per tick and is floored: 64 - 6.4 = 57.6 gives 57, 51.2 gives 51 and
    // 44.8 gives 44, reaching 0 at tick 10.
    EXPECT_EQ(StepRun({{{0, 64}, {10, 0}}}, 14, 0, &s), (Values{64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0, 0, 0}));
    EXPECT_EQ(s.channel.volEnvDone, 1);
    EXPECT_EQ(s.channel.volEnvTick, 10);  // reaching the last point does not advance the tick
}

TEST(ReplayEnvelope, ShortSegmentStep) {
    EnvelopeState s;
    EXPECT_EQ(StepRun({{{0, 10}, {3, 0}}}, 4, 0, &s), (Values{10, 6, 3, 0}));
    // The step is in 16.16 fixed point: -(10 << 16) / 3 = -218453.33, truncated to -218453. That
    // gives 10, 6.67 floored to 6, 3.33 floored to 3, then 0.
    EXPECT_EQ(s.channel.volEnvStep, -218453);
}

TEST(ReplayEnvelope, LoopSkipsTheLoopEndValueAndNeverEnds) {
    EnvelopeState s;
    // The loop runs from point 1 (tick 4, value 64) to point 2 (tick 8). On reaching point 2 it
    // jumps back to 64 instead of showing 32, so the cycle 64, 56, 48, 40 repeats.
    const Values values = StepRun({{{0, 0}, {4, 64}, {8, 32}}, 1 | 4, 0, 1, 2}, 20, 0, &s);
    EXPECT_EQ(values, (Values{0, 16, 32, 48, 64, 56, 48, 40, 64, 56, 48, 40, 64, 56, 48, 40, 64, 56, 48, 40}));
    EXPECT_EQ(s.channel.volEnvDone, 0);
}

TEST(ReplayEnvelope, SustainHoldsUntilRelease) {
    // Sustain at point 1 holds 32 from call 5 onward. After the release before call 9, the fall
    // toward point 2 resumes at 8 per tick.
    const Values values = StepRun({{{0, 64}, {4, 32}, {8, 0}}, 1 | 2, 1}, 13, 9);
    EXPECT_EQ(values, (Values{64, 56, 48, 40, 32, 32, 32, 32, 32, 24, 16, 8, 0}));
}

TEST(ReplayEnvelope, PointsOnTheSameTickHoldTheFirstValue) {
    EnvelopeState s;
    EXPECT_EQ(StepRun({{{0, 64}, {0, 32}, {8, 0}}}, 12, 0, &s), Values(12, 64));
    EXPECT_EQ(s.channel.volEnvStep, 0);
}

TEST(ReplayEnvelope, LateFirstPointKeepsTheRunningValue) {
    EnvelopeState s;
    // The value is the integer part of the 16.16 running value, so 20 << 16 reads as 20 until tick
    // 3 reaches the first point.
    s.channel.volEnvFixed = 20 << 16;  // left over from the channel's previous note
    EXPECT_EQ(StepRun({{{3, 64}, {5, 0}}}, 6, 0, &s), (Values{20, 20, 20, 64, 32, 0}));
}

// Malformed envelopes behave like a well-formed one that says the same thing, and never leave 0..64.
TEST(ReplayEnvelope, MalformedDefinitionsReadLikeTheirWellFormedEquivalent) {
    const std::vector<std::pair<uint16_t, uint16_t>> twelve = {{0, 0},   {2, 10},  {4, 20},  {6, 30},
                                                               {8, 40},  {10, 50}, {12, 60}, {14, 64},
                                                               {16, 50}, {18, 40}, {20, 30}, {22, 20}};
    std::vector<std::pair<uint16_t, uint16_t>> twenty = twelve;
    // Fills the remaining slots with later ticks at value 64. If they were read, the output would
    // differ from the twelve-point run.
    for (uint16_t i = 12; i < ENVELOPE_SLOTS; ++i) twenty.push_back({static_cast<uint16_t>(30 + i), 64});
    struct Case {
        const char* what;
        EnvelopeRun malformed;
        EnvelopeRun equivalent;
    };
    const Case cases[] = {
        {"point count above 12", {twenty, 1, 0, 0, 0, 200}, {twelve}},
        {"point count 13 with a 13th point", {twenty, 1, 0, 0, 0, 13}, {twelve}},
        {"loop start past the points", {twelve, 1 | 4, 0, 12, 3}, {twelve}},
        {"loop end past the points", {twelve, 1 | 4, 0, 2, 40}, {twelve}},
        {"sustain past the points", {twelve, 1 | 2, 30}, {twelve}},
        {"values above 64", {{{0, 1000}, {4, 64}, {8, 65535}}}, {{{0, 64}, {4, 64}, {8, 64}}}},
    };
    for (const Case& c : cases) {
        // The full 60-call sequences must match, including the held tail after the last point.
        EXPECT_EQ(StepRun(c.malformed, 60), StepRun(c.equivalent, 60)) << c.what;
    }
}

TEST(ReplayEnvelope, TicksRunningBackwardsStayInRange) {
    const EnvelopeRun cases[] = {
        {{{0, 0}, {10, 64}, {5, 0}}},                      // rising after the point, never reaching tick 5
        {{{0, 64}, {10, 0}, {5, 64}}},                     // falling after the point
        {{{0, 0}, {10, 32}, {2, 64}, {20, 0}}, 1 | 4, 0, 1, 3},  // a loop that jumps back into it
    };
    for (const EnvelopeRun& run : cases) {
        EnvelopeState s;
        const Values values = StepRun(run, 5000, 0, &s);
        for (int32_t v : values) ASSERT_TRUE(v >= 0 && v <= 64) << v;
        // volEnvFixed is 16.16 fixed point, so the envelope's range of 0..64 becomes 0..64 << 16.
        EXPECT_TRUE(s.channel.volEnvFixed >= 0 && s.channel.volEnvFixed <= (64 << 16));
    }
    // The rising case ends held at the top, the falling one at the bottom.
    EXPECT_EQ(StepRun(cases[0], 200).back(), 64);
    EXPECT_EQ(StepRun(cases[1], 200).back(), 0);
}

TEST(ReplayEnvelope, TickCounterSaturates) {
    EnvelopeState s;
    s.points[0] = {0, 10};
    s.points[1] = {5, 20};
    s.channel.volEnvPoint = 1;
    // Three steps from INT32_MAX - 1 would overflow the counter if it were not held at INT32_MAX.
    s.channel.volEnvTick = INT32_MAX - 1;
    for (int i = 0; i < 3; ++i) {
        StepEnvelope(&s.channel, &s.channel.volEnvPoint, &s.channel.volEnvTick, 1, 2, s.points, 0, 0, 0,
                     &s.channel.volEnvValue, &s.channel.volEnvFixed, &s.channel.volEnvDone, &s.channel.volEnvStep,
                     UPDATE_VOLUME);
    }
    EXPECT_EQ(s.channel.volEnvTick, INT32_MAX);
}

TEST(ReplayEnvelope, PanEnvelopeRaisesItsOwnBit) {
    Channel channel{};
    EnvelopePoint points[ENVELOPE_SLOTS] = {{0, 0}, {4, 64}};
    StepEnvelope(&channel, &channel.panEnvPoint, &channel.panEnvTick, 1, 2, points, 0, 0, 0, &channel.panEnvValue,
                 &channel.panEnvFixed, &channel.panEnvDone, &channel.panEnvStep, UPDATE_PAN);
    EXPECT_EQ(channel.updateFlags, UPDATE_PAN);
    // Rising from 0 to 64 over 4 ticks gives 16 per tick, which is 16 << 16 in 16.16. The volume
    // step staying 0 shows that only the pan fields passed in were written.
    EXPECT_EQ(channel.panEnvStep, 16 << 16);
    EXPECT_EQ(channel.volEnvStep, 0);
}

}  // namespace
