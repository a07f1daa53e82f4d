// Every XM file of the shared corpus, through the loader and 30 seconds of the block renderer: a file is
// either refused with a null module or loads and renders with finite output, a bounded number of ticks
// per block and its position inside the song. In the sanitizer build this is the check that no real file
// makes the player read or write outside its buffers, overflow or leak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "classic/classic.h"
#include "loader/loader.h"
#include "render/render.h"
#include "mixer/settings.h"
#include "replay/replay.h"
#include "device/offline_render.h"
#include "tests/support/corpus.h"
#include "tools/support/byte_stream.h"

namespace {

constexpr int RENDER_SECONDS = 30;
// The files are dealt round-robin into this many tests, so that CTest can run them side by side.
constexpr size_t SHARDS = 4;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int32_t FramesPerTick(int bpm) {
    Module probe{};
    auto player = std::make_unique<Player>();
    InitPlayer(player.get(), &probe, DEFAULT_MIX_RATE);
    SetBpm(player.get(), bpm);
    return probe.samplesPerTick;
}

// Checks every block; the caller has set the renderer up and takes it down again.
void RenderThirtySeconds(OfflineRender* render) {
    Player& player = render->player;
    const Module* module = player.module;
    const int32_t blockLength = player.mix.blockLength;
    // Ticks start at least the shortest tick apart: the header tempo's, or the fastest effect 15 sets.
    const int32_t shortest = std::min(module->samplesPerTick, FramesPerTick(255));
    ASSERT_GE(shortest, 1);
    const int32_t tickBound = (blockLength + shortest - 1) / shortest;
    // One mark per tick; a tick lasts at least a frame, so a block never needs more.
    std::vector<TickMark> marks(static_cast<size_t>(blockLength));
    player.tickMarks = marks.data();
    player.tickMarkCapacity = blockLength;

    const int32_t blocks = RENDER_SECONDS * player.mix.mixRate / blockLength;
    int32_t worstTicks = 0;
    bool finite = true;
    for (int32_t b = 0; b < blocks; ++b) {
        player.tickMarkCount = 0;
        RenderNextBlock(render);
        worstTicks = std::max(worstTicks, player.tickMarkCount);
        const float* mix = render->ring.mixBuffer;  // the block just rendered
        for (int32_t k = 0; k < blockLength * 2 && finite; ++k) finite = std::isfinite(mix[k]);
        ASSERT_TRUE(finite) << "block " << b;
        ASSERT_TRUE(module->order >= 0 && module->order < module->songLength) << "block " << b;
        ASSERT_TRUE(module->row >= 0 && module->row < module->patterns[module->orderTable[module->order]].rows)
            << "block " << b;
    }
    EXPECT_LE(worstTicks, tickBound);
    EXPECT_GE(worstTicks, 1);
    EXPECT_EQ(player.renderedFrames, int64_t{blocks} * blockLength);
}

void LoadOrRefuseAndRenderThirtySeconds(const std::string& name) {
    const std::vector<uint8_t> bytes = ReadFile(xmt::CorpusPath(name));
    ASSERT_FALSE(bytes.empty());
    Module* module = LoadModuleFromBytes(bytes);
    if (module == nullptr) return;  // a clean refusal; the sanitizers check that nothing stayed behind

    if (OfflineRender* render = BeginOfflineRender(module)) {
        RenderThirtySeconds(render);
        EndOfflineRender(render);
    } else {
        ADD_FAILURE() << "the renderer could not be set up";
    }
    EXPECT_TRUE(ModuleFree(module));
}

class CorpusRender : public ::testing::TestWithParam<size_t> {};

// The files are listed when the test runs, so a file added to the corpus is rendered without
// configuring the build again; each failure names its file.
TEST_P(CorpusRender, EveryFileLoadsOrIsRefusedAndRendersThirtySeconds) {
    XMT_SKIP_WITHOUT_CORPUS();
    const std::vector<std::string> names = xmt::CorpusXmFiles();
    // Without this the shards would pass by having nothing to run.
    ASSERT_GE(names.size(), 100u) << "XM files in " << xmt::CorpusDir();
    for (size_t i = GetParam(); i < names.size(); i += SHARDS) {
        SCOPED_TRACE(names[i]);
        LoadOrRefuseAndRenderThirtySeconds(names[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, CorpusRender, ::testing::Range(size_t{0}, SHARDS));

}  // namespace
