// Block renderer, sample conversion and the derived output settings.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "device/ring.h"
#include "render/render.h"
#include "mixer/settings.h"
#include "mixer/voice.h"
#include "replay/player.h"
#include "tests/support/replay_fixture.h"

namespace {

std::vector<int32_t> tickFrames;  // frame index at every tick handler call
int32_t nextTickLength = 882;

// Installed as the module's tick handler: logs the frame each tick starts on and sets the length
// of the following tick from nextTickLength.
void RecordingTick(Player* player) {
    tickFrames.push_back(static_cast<int32_t>(player->renderedFrames));
    player->module->samplesPerTick = nextTickLength;
}

// Allocates the ring's block records, output buffer and mix area for a player over an empty
// module; TearDown frees them in reverse order.
struct RingFixture : ::testing::Test {
    Module module{};
    replaytest::PlayerPtr player = replaytest::MakePlayer(&module);
    Ring ring{};
    BlockInfo* blockInfo = nullptr;
    const int32_t blockCount = player->mix.blockCount;
    void SetUp() override {
        ASSERT_TRUE(AllocateBlockInfo(&ring, player.get()));
        ASSERT_TRUE(AllocateOutputBuffer(&ring, player.get()));
        ASSERT_TRUE(AllocateMixArea(&ring, player.get()));
        blockInfo = ring.blockInfo;
        module.tickHandler = RecordingTick;
        player->module = &module;
        tickFrames.clear();
    }
    void TearDown() override {
        FreeMixArea(&ring);
        FreeOutputBuffer(&ring);
        FreeBlockInfo(&ring);
        // The ring object outlives TearDown when a test rebuilds the fixture in place, so its fill
        // index must restart at block 0.
        ring.fillBlock = 0;
    }
    void RenderBlock() { ::RenderBlock(player.get(), &ring); }
};

TEST(MixSettings, DerivedFromRateAndBufferLength) {
    MixSettings mix{DEFAULT_MIX_RATE, DEFAULT_BUFFER_MS, 0.0f, 0, 0, 0, 0, 0.0f};
    DeriveMixSettings(&mix);
    // bufferLength is blockCount × blockLength, 100 × 884 = 88400, and four bytes a frame give
    // 353600.
    EXPECT_EQ(mix.blockLength, 884);
    EXPECT_EQ(mix.bufferLength, 88400);
    EXPECT_EQ(mix.blockCount, 100);
    EXPECT_EQ(mix.rampLength, 128u);
    EXPECT_EQ(mix.invRampLength, 0.0078125f);
    EXPECT_EQ(mix.invMixRate, static_cast<float>(1.0 / 44100.0));
    EXPECT_EQ(mix.bufferLength * 4, 353600);

    mix.mixRate = 48000;
    DeriveMixSettings(&mix);
    EXPECT_EQ(mix.blockLength, 960);
    EXPECT_EQ(mix.bufferLength, 96000);
    EXPECT_EQ(mix.rampLength, 139u);
}

TEST_F(RingFixture, MixBufferIsAlignedTo16Bytes) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ring.mixBuffer) % 16, 0u);
}

TEST_F(RingFixture, TicksFallAtTheirFramesAcrossBlocks) {
    nextTickLength = 882;
    RenderBlock();
    EXPECT_EQ(tickFrames, (std::vector<int32_t>{0, 882}));
    // With ticks of 882 in blocks of 884, the tick at frame 882 has 880 frames left at the block's
    // end. The next block starts a tick at 1764, which has 878 left when the block ends at 1768.
    EXPECT_EQ(module.tickSamplesLeft, 880);
    EXPECT_EQ(ring.fillBlock.load(), 1);
    RenderBlock();
    EXPECT_EQ(tickFrames, (std::vector<int32_t>{0, 882, 1764}));
    EXPECT_EQ(module.tickSamplesLeft, 878);
}

TEST_F(RingFixture, ATickLongerThanABlockSpansBlocks) {
    nextTickLength = 1102;
    RenderBlock();
    EXPECT_EQ(tickFrames, (std::vector<int32_t>{0}));
    // 1102 − 884 = 218 frames of the first tick remain, so no second tick starts in this block.
    EXPECT_EQ(module.tickSamplesLeft, 218);
    // 884 frames at 44100 Hz are 20.04 ms, recorded as 20.
    EXPECT_EQ(blockInfo[0].timeMs.load(), 20);
}

// The elapsed time is derived from an exact frame count, so it never drifts behind the sound
// (summing truncated milliseconds per stretch would lose about 5 % at 125 BPM).
TEST_F(RingFixture, ElapsedTimeFollowsTheFrameCountExactly) {
    for (int tickLength : {882, 874, 1102, 432, 3445}) {
        TearDown();
        module = Module{};
        player = replaytest::MakePlayer(&module);
        SetUp();
        nextTickLength = tickLength;
        for (int n = 1; n <= 250; ++n) {
            const int32_t block = ring.fillBlock.load();
            RenderBlock();
            // The expected value is n × 884 × 1000 / 44100 in 64-bit integers, truncated; after
            // 250 blocks that is 5011 ms.
            ASSERT_EQ(blockInfo[block].timeMs.load(), static_cast<int32_t>(int64_t{n} * 884 * 1000 / 44100))
                << "tick length " << tickLength << ", block " << n;
        }
    }
}

TEST_F(RingFixture, BlockRecordsHoldOrderAndRowAfterTheLastTick) {
    module.order = 300;  // recorded as its low 8 bits
    module.row = 17;
    RenderBlock();
    // 300 − 256 = 44.
    EXPECT_EQ(blockInfo[0].order.load(), 44);
    EXPECT_EQ(blockInfo[0].row.load(), 17);
}

TEST_F(RingFixture, FillBlockWrapsAfterTheLastBlock) {
    nextTickLength = 882;
    for (int i = 0; i < blockCount - 1; ++i) RenderBlock();
    EXPECT_EQ(ring.fillBlock.load(), blockCount - 1);
    RenderBlock();
    EXPECT_EQ(ring.fillBlock.load(), 0);
}

TEST_F(RingFixture, ATickOfNoFramesCannotStallRendering) {
    nextTickLength = 0;
    RenderBlock();
    EXPECT_EQ(ring.fillBlock.load(), 1);
    // The handler ran 884 times for a block of 884 frames, yet the block completed.
    EXPECT_EQ(tickFrames.size(), 884u);
}

// Halves go to the even integer (1.5 and 2.5 both give 2, −2.5 gives −2), and values beyond int16
// clamp, up to ±1e30.
TEST(ConvertToInt16, RoundsHalfToEvenAndClamps) {
    const std::vector<std::pair<float, int16_t>> cases = {
        {0.5f, 0},        {1.5f, 2},         {2.5f, 2},           {-1.5f, -2},       {-0.5f, 0},
        {32767.5f, 32767}, {40000.0f, 32767}, {-40000.0f, -32768}, {-32768.5f, -32768}, {123.49f, 123},
        {-2.5f, -2},      {1e30f, 32767},    {-1e30f, -32768},
    };
    std::vector<float> src;
    for (auto& c : cases) src.push_back(c.first);
    // The count passed is frames of two values each, so an odd list is padded with a zero; dst
    // starts at 7 so any slot left unwritten shows.
    if (src.size() % 2) src.push_back(0.0f);
    std::vector<int16_t> dst(src.size(), 7);
    ConvertToInt16(dst.data(), src.data(), static_cast<int32_t>(src.size() / 2));
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(dst[i], cases[i].second) << "value " << cases[i].first;
}

// Zero or negative frame counts and a null pointer on either side leave dst as it was.
TEST(ConvertToInt16, DoesNothingForNoFramesOrNullPointers) {
    float src[2] = {5.0f, 6.0f};
    int16_t dst[2] = {1, 2};
    ConvertToInt16(dst, src, 0);
    ConvertToInt16(dst, src, -3);
    ConvertToInt16(nullptr, src, 1);
    ConvertToInt16(dst, nullptr, 1);
    EXPECT_EQ(dst[0], 1);
    EXPECT_EQ(dst[1], 2);
}

}  // namespace
