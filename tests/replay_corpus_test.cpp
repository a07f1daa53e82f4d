// The engine on the real XM files of the shared corpus: every file that loads plays without leaving its
// arrays or its ranges, and each song inside the player's subset lasts as long as an established player
// estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "replay/replay.h"
#include "tests/support/corpus.h"
#include "tests/support/replay_fixture.h"
#include "tools/support/byte_stream.h"

namespace {

using namespace replaytest;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ModulePtr LoadFile(const std::string& name) { return ModulePtr(LoadModuleFromBytes(ReadFile(xmt::CorpusPath(name)))); }

// Columns of the manifest by name, one map per file.
std::map<std::string, std::map<std::string, std::string>> ReadManifest() {
    std::map<std::string, std::map<std::string, std::string>> rows;
    std::ifstream in(xmt::CorpusPath("MANIFEST.tsv"));
    std::string line;
    std::vector<std::string> names;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t')) fields.push_back(field);
        if (names.empty()) {
            names = fields;
            continue;
        }
        std::map<std::string, std::string>& row = rows[fields[0]];
        for (size_t i = 0; i < fields.size() && i < names.size(); ++i) row[names[i]] = fields[i];
    }
    return rows;
}

void ExpectVoicesInRange(const Player& player, const std::string& name) {
    const Module& module = *player.module;
    const Channel* channels = player.channels;
    const Voice* voices = player.voices;
    const int played = module.channelCount < MAX_CHANNELS ? module.channelCount : MAX_CHANNELS;
    for (int k = 0; k < played; ++k) {
        const Channel& c = channels[k];
        ASSERT_TRUE(c.voice == &voices[k] || c.voice == &voices[k + MAX_CHANNELS]) << name;
        ASSERT_TRUE(c.volEnvValue >= 0 && c.volEnvValue <= 64) << name;
        ASSERT_TRUE(c.panEnvValue >= 0 && c.panEnvValue <= 64) << name;
    }
    for (int v = 0; v < MIXED_VOICES; ++v) {
        const Voice& voice = voices[v];
        ASSERT_TRUE(voice.volume >= 0 && voice.volume <= 127) << name;
        ASSERT_TRUE(voice.leftVolume >= 0 && voice.leftVolume <= 127) << name;
        ASSERT_TRUE(voice.rightVolume >= 0 && voice.rightVolume <= 127) << name;
        ASSERT_TRUE(voice.pan >= 0 && voice.pan <= 255) << name;
        ASSERT_TRUE(voice.speedInteger > 0 || voice.speedFraction > 0) << name;
    }
}

// Seconds from the start until a row is about to be played a second time (or a cap is reached).
double FirstPassSeconds(Player* player) {
    const Module* module = player->module;
    std::set<std::pair<int32_t, int32_t>> visited;
    int64_t frames = 0;
    for (int tick = 0; tick < 200000; ++tick) {
        const bool rowTick = module->tick == 0;
        SequencerTick(player);
        if (rowTick && !visited.insert({module->order, module->row}).second) break;
        frames += module->samplesPerTick;
    }
    return static_cast<double>(frames) / 44100.0;
}

TEST(ReplayCorpus, EveryLoadedSongPlaysWithinItsRanges) {
    XMT_SKIP_WITHOUT_CORPUS();
    int played = 0;
    for (const std::string& name : xmt::CorpusXmFiles()) {
        ModulePtr module = LoadFile(name);
        if (module == nullptr) continue;
        ++played;
        PlayerPtr player = MakePlayer(module.get());
        Start(player.get());
        for (int tick = 0; tick < 3000; ++tick) {
            SequencerTick(player.get());
            ASSERT_TRUE(module->order >= 0 && module->order < module->songLength) << name;
            ASSERT_TRUE(module->row >= 0 && module->row < module->patterns[module->orderTable[module->order]].rows)
                << name;
            ASSERT_GE(module->samplesPerTick, 1) << name;
            if (tick % 50 == 0) ExpectVoicesInRange(*player, name);
        }
    }
    EXPECT_GT(played, 100);
}

TEST(ReplayCorpus, SubsetSongsLastAsLongAsAPeerEstimates) {
    XMT_SKIP_WITHOUT_CORPUS();
    const auto manifest = ReadManifest();
    int compared = 0;
    for (const auto& [name, row] : manifest) {
        if (row.at("in_subset") != "yes" || row.at("dur_openmpt_s") == "-" || row.at("dur_xmp_s") == "-") continue;
        ModulePtr module = LoadFile(name);
        if (module == nullptr) continue;
        PlayerPtr player = MakePlayer(module.get());
        Start(player.get());
        const double seconds = FirstPassSeconds(player.get());
        // The peers differ on a few songs (an order naming a missing pattern, for one); the closer one counts.
        const double first = std::stod(row.at("dur_openmpt_s"));
        const double second = std::stod(row.at("dur_xmp_s"));
        const double expected = std::fabs(seconds - first) < std::fabs(seconds - second) ? first : second;
        // Ticks are whole frames here, so tempos that do not divide 44100 drift by up to a frame per tick.
        EXPECT_NEAR(seconds, expected, 0.05 + expected * 0.002) << name << " (peers: " << first << ", " << second << ")";
        ++compared;
    }
    EXPECT_GT(compared, 30);
}

}  // namespace
