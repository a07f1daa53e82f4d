// Every XM file of the shared corpus, through the loader and 30 seconds of the block renderer: a file is
// either refused with a null module or loads and renders with finite output, a bounded number of ticks
// per block and its position inside the song. In the sanitizer build this is the check that no real file
// makes the player read or write outside its buffers, overflow or leak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "classic/classic.h"
#include "loader/loader.h"
#include "mixer/render.h"
#include "mixer/settings.h"
#include "replay/replay.h"
#include "device/offline_render.h"
#include "tools/support/byte_stream.h"

namespace {

const std::string CORPUS = XMSOLO_SOURCE_DIR "/../shared/corpus";
constexpr int RENDER_SECONDS = 30;

// Paths below the corpus folder of every file ending in .xm, in any letter case, sorted.
std::vector<std::string> CorpusFiles() {
    std::vector<std::string> names;
    std::error_code error;
    if (!std::filesystem::is_directory(CORPUS, error)) return names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(CORPUS)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.is_regular_file() && extension == ".xm")
            names.push_back(std::filesystem::relative(entry.path(), CORPUS).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int32_t ticksThisBlock = 0;

void CountingTick(Module* module) {
    ++ticksThisBlock;
    SequencerTick(module);
}

int32_t FramesPerTick(int bpm) {
    Module probe{};
    SetBpm(&probe, bpm);
    return probe.samplesPerTick;
}

class CorpusRender : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusRender, LoadsOrIsRefusedAndRendersThirtySeconds) {
    const std::vector<uint8_t> bytes = ReadFile(CORPUS + "/" + GetParam());
    ASSERT_FALSE(bytes.empty());
    Module* module = LoadModuleFromBytes(bytes);
    if (module == nullptr) return;  // a clean refusal; the sanitizers check that nothing stayed behind

    mixRate = 44100;
    bufferMs = 1000;
    ASSERT_TRUE(BeginOfflineRender(module));
    module->tickHandler = CountingTick;
    // Ticks start at least the shortest tick apart: the header tempo's, or the fastest effect 15 sets.
    const int32_t shortest = std::min(module->samplesPerTick, FramesPerTick(255));
    ASSERT_GE(shortest, 1);
    const int32_t tickBound = (blockLength + shortest - 1) / shortest;

    const int32_t blocks = RENDER_SECONDS * mixRate / blockLength;
    int32_t worstTicks = 0;
    bool finite = true;
    for (int32_t b = 0; b < blocks; ++b) {
        ticksThisBlock = 0;
        const int32_t block = RenderNextBlock();
        worstTicks = std::max(worstTicks, ticksThisBlock);
        const float* mix = mixBuffer + static_cast<size_t>(block) * blockLength * 2;
        for (int32_t k = 0; k < blockLength * 2 && finite; ++k) finite = std::isfinite(mix[k]);
        ASSERT_TRUE(finite) << "block " << b;
        ASSERT_TRUE(module->order >= 0 && module->order < module->songLength) << "block " << b;
        ASSERT_TRUE(module->row >= 0 && module->row < module->patterns[module->orderTable[module->order]].rows)
            << "block " << b;
    }
    EXPECT_LE(worstTicks, tickBound);
    EXPECT_GE(worstTicks, 1);
    EXPECT_EQ(module->renderedFrames, int64_t{blocks} * blockLength);

    module->tickHandler = SequencerTick;
    EndOfflineRender();
    EXPECT_TRUE(ModuleFree(module));
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = std::to_string(info.index) + "_";
    for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryFile, CorpusRender, ::testing::ValuesIn(CorpusFiles()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusRender);

// The corpus must be there: without it the tests above would pass by having nothing to run.
TEST(CorpusRenderFiles, TheCorpusIsPresent) { EXPECT_GE(CorpusFiles().size(), 100u); }

}  // namespace
