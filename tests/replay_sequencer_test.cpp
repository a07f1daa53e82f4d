// Row and tick timing of the sequencer over small writer-made songs.
#include <gtest/gtest.h>

#include <vector>

#include "replay/replay.h"
#include "tests/support/replay_fixture.h"

namespace {

using namespace replaytest;
using Positions = std::vector<TickPosition>;

// Expands (order, row, ticks) runs into the per-tick trace they stand for.
Positions Rows(const std::vector<std::vector<int>>& runs) {
    Positions positions;
    for (const auto& run : runs) {
        // Only the first tick of each run is flagged as the one that reads its row: {1, 2, 3}
        // gives (1, 2, true), (1, 2, false), (1, 2, false).
        for (int t = 0; t < run[2]; ++t) positions.push_back({run[0], run[1], t == 0});
    }
    return positions;
}

// Tracing exactly this many ticks makes the trace as long as the expanded runs, so an extra or
// missing tick shows up as a mismatch.
int TotalTicks(const std::vector<std::vector<int>>& runs) {
    int total = 0;
    for (const auto& run : runs) total += run[2];
    return total;
}

void ExpectTrace(xmw::ModuleSpec spec, const std::vector<std::vector<int>>& runs) {
    // A failed load ends the test here, since ASSERT_NE returns from this void helper.
    ModulePtr module = Load(spec);
    ASSERT_NE(module, nullptr);
    PlayerPtr player = MakePlayer(module.get());
    Start(player.get());
    EXPECT_EQ(Trace(player.get(), TotalTicks(runs)), Rows(runs));
}

TEST(ReplaySequencer, RowsLastSpeedTicksAndTheSongRestarts) {
    // The trace shows orders 0 and 2 playing a two-row pattern and order 1 a three-row one; after
    // the last order play goes to order 1, the restart position, and not to order 0.
    xmw::ModuleSpec spec = Song(2, {2, 3}, {0, 1, 0});
    spec.speed = 3;
    spec.restartPosition = 1;
    ExpectTrace(spec, {{0, 0, 3}, {0, 1, 3}, {1, 0, 3}, {1, 1, 3}, {1, 2, 3}, {2, 0, 3}, {2, 1, 3},
                       {1, 0, 3}, {1, 1, 3}});
}

TEST(ReplaySequencer, ElevenRowPatternMovesOnAfterRowTen) {
    xmw::ModuleSpec spec = Song(1, {11, 4}, {0, 1});
    spec.speed = 1;
    std::vector<std::vector<int>> runs;
    // At speed 1 each row is one tick, so row 10 is the last of pattern 0 and the twelfth tick is
    // order 1, row 0.
    for (int r = 0; r < 11; ++r) runs.push_back({0, r, 1});
    runs.push_back({1, 0, 1});
    ExpectTrace(spec, runs);
}

TEST(ReplaySequencer, PatternDelayStretchesTheRow) {
    // E2 at speed 3: nine ticks; a volume slide keeps running through the extra ticks.
    xmw::ModuleSpec spec = Song(2, {4}, {0});
    spec.speed = 3;
    spec.instruments.push_back(ToneInstrument());
    CellAt(spec, 0, 0, 0) = {NOTE_C4, 1, 0, 14, 0xE2};
    CellAt(spec, 0, 0, 1) = {NOTE_C4, 1, 0, 10, 0x02};
    ModulePtr module = Load(spec);
    ASSERT_NE(module, nullptr);
    PlayerPtr player = MakePlayer(module.get());
    Start(player.get());
    // Row 0 lasts 3 + 2 * 3 = 9 ticks; the tenth tick reads row 1.
    EXPECT_EQ(Trace(player.get(), 10), Rows({{0, 0, 9}, {0, 1, 1}}));
    // Only the first of the nine ticks reads the row, so the slide down by 2 runs on the other
    // eight: 64 - 16 = 48.
    EXPECT_EQ(player->channels[1].volume, 64 - 2 * 8);
}

TEST(ReplaySequencer, PatternDelayUsesTheSpeedOfItsChannelAndTheRowTheFinalSpeed) {
    struct Case {
        int delayChannel, speedChannel, ticks;
    };
    // Delay 2 at the header speed 3 is 6 extra ticks; set first, speed 4 makes it 8.
    for (const Case& c : {Case{0, 1, 4 + 6}, Case{1, 0, 4 + 8}}) {
        xmw::ModuleSpec spec = Song(2, {2}, {0});
        spec.speed = 3;
        CellAt(spec, 0, 0, c.delayChannel) = {0, 0, 0, 14, 0xE2};
        CellAt(spec, 0, 0, c.speedChannel) = {0, 0, 0, 15, 4};
        ExpectTrace(spec, {{0, 0, c.ticks}, {0, 1, 4}});
    }
}

TEST(ReplaySequencer, SpeedZeroMakesEveryTickARowTick) {
    xmw::ModuleSpec spec = Song(1, {4}, {0});
    CellAt(spec, 0, 0, 0) = {0, 0, 0, 15, 0};
    // The row holding speed 0 lasts one tick too, and the single order wraps back to its row 0
    // after row 3.
    ExpectTrace(spec, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 0, 1}});
}

TEST(ReplaySequencer, TempoChangeGovernsTheTickThatMadeIt) {
    xmw::ModuleSpec spec = Song(1, {2}, {0});
    CellAt(spec, 0, 0, 0) = {0, 0, 0, 15, 32};
    CellAt(spec, 0, 1, 0) = {0, 0, 0, 15, 31};
    ModulePtr module = Load(spec);
    ASSERT_NE(module, nullptr);
    PlayerPtr player = MakePlayer(module.get());
    Start(player.get());
    // 882 frames is the figure for 125 BPM.
    EXPECT_EQ(module->samplesPerTick, 882);
    SequencerTick(player.get());  // the renderer reads samplesPerTick right after this returns
    EXPECT_EQ(module->bpm, 32);
    // 3445 is the figure for 32 BPM, already in place when the tick that read the effect returns.
    EXPECT_EQ(module->samplesPerTick, 3445);
    // With the first tick these six finish row 0 at speed 6 and read row 1, where 31 sets the
    // speed and leaves the tempo at 32.
    RunTicks(player.get(), 6);
    EXPECT_EQ(module->speed, 31);
    EXPECT_EQ(module->bpm, 32);
}

TEST(ReplaySequencer, PatternBreak) {
    struct Case {
        const char* what;
        uint8_t param;
        int order, row;
    };
    // Break in order 0 of a three-order song into 64-row patterns.
    const Case cases[] = {{"row 5", 0x05, 1, 5}, {"row 63", 0x63, 1, 63}, {"64 is row 0", 0x64, 1, 0},
                          {"decimal digits", 0x1A, 1, 20}, {"0xFF", 0xFF, 1, 0}};
    for (const Case& c : cases) {
        xmw::ModuleSpec spec = Song(1, {64, 64}, {0, 1, 0});
        spec.speed = 1;
        // The break sits on pattern 0, row 1, and its parameter reads as two decimal digits: 0x1A
        // is 1 * 10 + 10 = 20, while 0x64 (64) and 0xFF (165) lie past row 63 and give row 0.
        CellAt(spec, 0, 1, 0) = {0, 0, 0, 13, c.param};
        ModulePtr module = Load(spec);
        ASSERT_NE(module, nullptr);
    PlayerPtr player = MakePlayer(module.get());
        Start(player.get());
        EXPECT_EQ(Trace(player.get(), 3).back(), (TickPosition{c.order, c.row, true})) << c.what;
    }
}

TEST(ReplaySequencer, HighestChannelBreakWins) {
    xmw::ModuleSpec spec = Song(3, {64}, {0, 0});
    spec.speed = 1;
    CellAt(spec, 0, 0, 0) = {0, 0, 0, 13, 0x10};
    CellAt(spec, 0, 0, 2) = {0, 0, 0, 13, 0x07};
    // Both breaks sit on row 0; channel 2's 0x07 overrides channel 0's 0x10, so order 1 starts at
    // row 7.
    ExpectTrace(spec, {{0, 0, 1}, {1, 7, 1}});
}

TEST(ReplaySequencer, BreakOnTheLastOrderGoesToOrderZero) {
    xmw::ModuleSpec spec = Song(1, {4, 4}, {0, 1});
    spec.speed = 1;
    spec.restartPosition = 1;
    CellAt(spec, 1, 0, 0) = {0, 0, 0, 13, 0x03};
    // The break in order 1, the last, goes to order 0, row 3, rather than to the restart position
    // 1.
    ExpectTrace(spec, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {1, 0, 1}, {0, 3, 1}, {1, 0, 1}});
}

TEST(ReplaySequencer, BreakBeyondTheTargetPatternStartsItAtRowZero) {
    xmw::ModuleSpec spec = Song(2, {4, 8}, {0, 1});
    spec.speed = 1;
    spec.instruments.push_back(ToneInstrument());
    CellAt(spec, 0, 1, 1) = {0, 0, 0, 13, 0x20};  // row 20 of an 8-row pattern
    CellAt(spec, 1, 0, 0) = {NOTE_C4, 1, 0x20, 0, 0};
    ModulePtr module = Load(spec);
    ASSERT_NE(module, nullptr);
    PlayerPtr player = MakePlayer(module.get());
    Start(player.get());
    // Row 20 of the eight-row pattern 1 lies past its end, so order 1 starts at row 0.
    EXPECT_EQ(Trace(player.get(), 4), Rows({{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}}));
    // The volume column 0x20 on that row sets the volume to 0x20 - 0x10.
    EXPECT_EQ(player->channels[0].volume, 0x10);  // the target's row 0 was played
}

TEST(ReplaySequencer, GlobalVolumeReachesLaterChannelsOnTheSameTick) {
    xmw::ModuleSpec spec = Song(8, {2}, {0});
    spec.instruments.push_back(ToneInstrument());
    for (int k = 0; k < 8; ++k) CellAt(spec, 0, 0, k) = {NOTE_C4, 1, 0, 0, 0};
    CellAt(spec, 0, 0, 5) = {NOTE_C4, 1, 0, 16, 0x20};
    ModulePtr module = Load(spec);
    ASSERT_NE(module, nullptr);
    PlayerPtr player = MakePlayer(module.get());
    Start(player.get());
    SequencerTick(player.get());
    // Effect 16 with 0x20 on channel 5 halves the global volume partway through the tick: channels
    // 0..4 were already updated at 127, channels 5..7 get 63.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(player->channels[k].voice->volume, k < 5 ? 127 : 63) << k;
    // Later ticks recompute no volume here; the next row recomputes every channel's.
    RunTicks(player.get(), 5);
    EXPECT_EQ(player->channels[0].voice->volume, 127);
    // At speed 6 this seventh tick is row 1's first.
    SequencerTick(player.get());
    for (int k = 0; k < 8; ++k) EXPECT_EQ(player->channels[k].voice->volume, 63) << k;
}

TEST(ReplaySequencer, PlayingAgainStartsFromTheTop) {
    xmw::ModuleSpec spec = Song(1, {4, 4}, {0, 1});
    CellAt(spec, 0, 0, 0) = {0, 0, 0, 15, 3};
    ModulePtr module = Load(spec);
    ASSERT_NE(module, nullptr);
    PlayerPtr player = MakePlayer(module.get());
    Start(player.get());
    RunTicks(player.get(), 17);
    // After 17 ticks at speed 3 play is in order 1; starting again restores the header speed 6 and
    // order 0, row 0, whose effect sets speed 3 again.
    Start(player.get());
    EXPECT_EQ(module->speed, 6);
    EXPECT_EQ(Trace(player.get(), 4), Rows({{0, 0, 3}, {0, 1, 1}}));
}

}  // namespace
