// Rendering takes bounded work per block, whatever a loaded module asks for. The renderer calls the tick
// handler only when a tick's frames are used up, and a tick lasts at least samplesPerTick frames: the
// header tempo's (the loader takes 1..32767 BPM) or, after effect 15, that of a tempo of 32..255. So a
// block of blockLength frames holds at most ceil(blockLength / shortest tick) ticks: 295 for the fastest
// header tempo (3-frame ticks), 3 for tempo 255 (432 frames). Each tick walks at most 32 channels, and
// the mixer's work per block is one pass over at most 64 voices per tick. The modules below are the
// shapes fuzzing finds hardest: speed 0, the extreme tempos, long pattern delays, break loops, notes on
// every channel on every tick and one-frame loops at the highest pitch.
// (The loader's allocation bound for small files is stated with the loader's own heap tests.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classic/classic.h"
#include "loader/loader.h"
#include "mixer/settings.h"
#include "replay/replay.h"
#include "device/offline_render.h"
#include "tests/support/replay_fixture.h"
#include "tools/support/byte_stream.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

constexpr uint16_t FASTEST_HEADER_BPM = 32767;
constexpr int RENDER_BLOCKS = 150;  // three seconds

int32_t FramesPerTick(int bpm) {
    Module probe{};
    auto player = replaytest::MakePlayer(&probe);
    SetBpm(player.get(), bpm);
    return probe.samplesPerTick;
}

const int32_t BLOCK_LENGTH = [] {
    MixSettings mix{DEFAULT_MIX_RATE, DEFAULT_BUFFER_MS, 0.0f, 0, 0, 0, 0, 0.0f};
    DeriveMixSettings(&mix);
    return mix.blockLength;
}();

// A one-frame-loop instrument at the highest pitch a note can reach.
xmw::InstrumentSpec HighestPitch(xmw::LoopType loop, uint32_t loopStart) {
    xmw::InstrumentSpec ins;
    xmw::SampleSpec s;
    s.frames = {100, -100, 50};
    s.loop = loop;
    s.loopStart = loopStart;
    s.loopLength = 1;
    s.relativeNote = 127;
    s.finetune = 127;
    ins.samples = {s};
    return ins;
}

struct Shape {
    std::string name;
    xmw::ModuleSpec spec;
};

Shape Song(const std::string& name, uint16_t channels, uint16_t speed, uint16_t bpm, std::vector<int> rows,
           std::vector<uint8_t> orders) {
    Shape shape{name, {}};
    shape.spec.channels = channels;
    shape.spec.speed = speed;
    shape.spec.bpm = bpm;
    shape.spec.orders = std::move(orders);
    for (int r : rows) {
        xmw::PatternSpec p;
        p.rows = r;
        shape.spec.patterns.push_back(p);
    }
    return shape;
}

void Fill(Shape& shape, int pattern, const xmw::Cell& cell) {
    xmw::PatternSpec& p = shape.spec.patterns[pattern];
    for (int r = 0; r < p.rows; ++r)
        for (int c = 0; c < shape.spec.channels; ++c) xmw::At(p, r, c, shape.spec.channels) = cell;
}

std::vector<Shape> Shapes() {
    std::vector<Shape> shapes;

    shapes.push_back(Song("speed 0 at the fastest header tempo", 4, 0, FASTEST_HEADER_BPM, {1}, {0}));

    Shape slow = Song("speed 31 at tempo 32 with a pattern delay of 15 on every row", 2, 31, 32, {4}, {0});
    Fill(slow, 0, xmw::Cell{0, 0, 0, 14, 0xEF});
    shapes.push_back(slow);

    Shape breaks = Song("speed 0 with a pattern break on every row of every channel", 32, 0, 255, {1, 2}, {0, 1, 0});
    Fill(breaks, 0, xmw::Cell{0, 0, 0, 13, 0x00});
    Fill(breaks, 1, xmw::Cell{0, 0, 0, 13, 0x99});
    shapes.push_back(breaks);

    Shape missing = Song("orders naming missing patterns, restart past the end", 1, 1, 255, {1}, {9, 0, 200});
    missing.spec.restartPosition = 7;
    shapes.push_back(missing);

    Shape busy = Song("notes on 32 channels on every tick, tempo set to 255 on every row", 32, 0, 255, {8}, {0});
    busy.spec.instruments = {HighestPitch(xmw::FORWARD_LOOP, 0), HighestPitch(xmw::PINGPONG_LOOP, 1)};
    busy.spec.instruments[0].noteSampleMap.fill(0);
    Fill(busy, 0, xmw::Cell{96, 1, 0, 15, 255});
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 32; c += 2) xmw::At(busy.spec.patterns[0], r, c, 32) = xmw::Cell{96, 2, 0, 0, 0x7F};
    shapes.push_back(busy);

    Shape delays = Song("pattern delay and speed 0 on the same row", 2, 0, 125, {2}, {0});
    xmw::At(delays.spec.patterns[0], 0, 0, 2) = xmw::Cell{0, 0, 0, 15, 0};
    xmw::At(delays.spec.patterns[0], 0, 1, 2) = xmw::Cell{0, 0, 0, 14, 0xEF};
    shapes.push_back(delays);
    return shapes;
}

struct BlockCounts {
    int32_t worstTicks = 0;
    int32_t bound = 0;
    int64_t frames = 0;
};

BlockCounts RenderCounting(Module* module, int blocks) {
    BlockCounts counts;
    OfflineRender* render = BeginOfflineRender(module);
    EXPECT_NE(render, nullptr);
    if (render == nullptr) return counts;
    Player& player = render->player;
    // Every tick leaves a mark; a tick lasts at least one frame, so a block never needs more.
    std::vector<TickMark> marks(static_cast<size_t>(BLOCK_LENGTH));
    player.tickMarks = marks.data();
    player.tickMarkCapacity = BLOCK_LENGTH;
    const int32_t shortest = std::min(module->samplesPerTick, FramesPerTick(255));
    counts.bound = (BLOCK_LENGTH + shortest - 1) / shortest;
    for (int b = 0; b < blocks; ++b) {
        player.tickMarkCount = 0;
        RenderNextBlock(render);
        counts.worstTicks = std::max(counts.worstTicks, player.tickMarkCount);
        EXPECT_GE(module->samplesPerTick, 1);
    }
    counts.frames = player.renderedFrames;
    EndOfflineRender(render);
    return counts;
}

TEST(ResourceBounds, TheShortestTickAndTheTicksABlockCanHold) {
    EXPECT_EQ(FramesPerTick(FASTEST_HEADER_BPM), 3);
    EXPECT_EQ(FramesPerTick(255), 432);
    EXPECT_EQ(FramesPerTick(1), 110249);  // 0.4 Hz held in single precision lies just above 0.4
    EXPECT_EQ((BLOCK_LENGTH + 3 - 1) / 3, 295);
    EXPECT_EQ((BLOCK_LENGTH + 432 - 1) / 432, 3);
}

// The bound rests on the loader keeping the header tempo within 1..32767.
TEST(ResourceBounds, HeaderTemposOutsideTheBoundAreRefused) {
    for (uint16_t bpm : {0, 32768, 65535}) {
        Shape s = Song("tempo", 1, 6, bpm, {1}, {0});
        Module* module = LoadModuleFromBytes(xmw::WriteXm(s.spec));
        EXPECT_EQ(module, nullptr) << bpm;
        ModuleFree(module);
    }
    Shape s = Song("tempo", 1, 6, FASTEST_HEADER_BPM, {1}, {0});
    Module* module = LoadModuleFromBytes(xmw::WriteXm(s.spec));
    EXPECT_NE(module, nullptr);
    ModuleFree(module);
}

TEST(ResourceBounds, EveryBlockOfAPathologicalSongRunsABoundedNumberOfTicks) {
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        Module* module = LoadModuleFromBytes(xmw::WriteXm(shape.spec));
        ASSERT_NE(module, nullptr);
        const BlockCounts counts = RenderCounting(module, RENDER_BLOCKS);
        EXPECT_LE(counts.worstTicks, counts.bound);
        EXPECT_GE(counts.worstTicks, 1);
        // Every block is rendered in full: ticks never stall the frames.
        EXPECT_EQ(counts.frames, int64_t{RENDER_BLOCKS} * BLOCK_LENGTH);
        ModuleFree(module);
    }
}

// The fastest header tempo reaches the bound: it is tight, not just safe.
TEST(ResourceBounds, TheFastestTempoFillsABlockWithTheBoundsTicks) {
    Shape s = Song("fastest", 1, 0, FASTEST_HEADER_BPM, {1}, {0});
    Module* module = LoadModuleFromBytes(xmw::WriteXm(s.spec));
    ASSERT_NE(module, nullptr);
    const BlockCounts counts = RenderCounting(module, 20);
    EXPECT_EQ(counts.bound, 295);
    EXPECT_EQ(counts.worstTicks, 295);
    ModuleFree(module);
}

}  // namespace
