// Two independent players of the XM format render the song too; their loudness over time (RMS in
// 50 ms windows) must follow ours. Skipped when they are not installed (scripts/install-deps.sh peers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/song_checks/song_render.h"

namespace {

const char* const SONG_PATH = XMSOLO_SOURCE_DIR "/assets/song.xm";
constexpr int WINDOW = 2205;  // 50 ms at 44100 Hz
constexpr int SECTION = 80;   // windows in a 4 s section

// Uses the shell's command -v and discards its output; std::system returns 0 only when the program
// is found.
bool Installed(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Raw 16-bit little-endian stereo from a peer's standard output.
std::vector<int16_t> RenderWith(const std::string& command) {
    std::vector<int16_t> pcm;
    // If the command cannot be spawned the result is empty, and the size assertion in the test
    // then reports that renderer.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return pcm;
    unsigned char buffer[65536];
    size_t n;
    std::vector<unsigned char> bytes;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    pclose(pipe);
    // A trailing odd byte is dropped by the integer division.
    pcm.resize(bytes.size() / 2);
    // The low byte comes first; the narrowing to int16_t turns high words such as 0xFFFF into -1.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return pcm;
}

// Pearson correlation of a and b over [from, to). When either range is constant, such as both
// silent, it returns 1.0, so flat stretches count as agreeing.
double Correlation(const std::vector<double>& a, const std::vector<double>& b, size_t from, size_t to) {
    const double n = static_cast<double>(to - from);
    double ma = 0, mb = 0;
    for (size_t i = from; i < to; ++i) ma += a[i], mb += b[i];
    ma /= n, mb /= n;
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = from; i < to; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa == 0 || bb == 0 ? 1.0 : ab / std::sqrt(aa * bb);
}

struct Render {
    std::string name;
    std::vector<double> envelope;
};

TEST(SongPeers, LoudnessFollowsTwoIndependentPlayers) {
    if (!Installed("openmpt123") || !Installed("xmp")) GTEST_SKIP() << "openmpt123 and xmp are not installed";
    // The envelope is built from the shared render, so this engine is not run again here.
    const SongPass& pass = RenderedSong();
    ASSERT_TRUE(pass.loaded);
    // Single quotes keep the path as one shell word even if it contains spaces.
    const std::string file = std::string("'") + SONG_PATH + "'";
    std::vector<Render> renders = {
        {"xmsolo", LoudnessEnvelope(pass.pcm, WINDOW)},
        {"openmpt123",
         LoudnessEnvelope(RenderWith("openmpt123 --batch --quiet --stdout --samplerate 44100 --no-float --channels 2 -- " + file +
                                     " 2>/dev/null"),
                          WINDOW)},
        {"xmp", LoudnessEnvelope(RenderWith("xmp -q --norc --nocmd -d file -f 44100 -o - " + file + " 2>/dev/null"), WINDOW)},
    };
    for (const Render& r : renders) {
        std::printf("%-10s %zu windows (%.2f s)\n", r.name.c_str(), r.envelope.size(), r.envelope.size() * 0.05);
        // 2000 windows of 50 ms are 100 s; a shorter render means the player failed or stopped
        // early.
        ASSERT_GT(r.envelope.size(), 2000u) << r.name << " rendered next to nothing";
    }
    for (size_t i = 0; i < renders.size(); ++i) {
        for (size_t j = i + 1; j < renders.size(); ++j) {
            const std::vector<double>& a = renders[i].envelope;
            const std::vector<double>& b = renders[j].envelope;
            // The players may stop at different frames, so only the length they share is compared.
            const size_t n = std::min(a.size(), b.size());
            const double whole = Correlation(a, b, 0, n);
            std::vector<std::pair<double, size_t>> sections;
            // Each section is 80 windows, or 4 s, and a partial section at the end is skipped: n =
            // 2450 gives 30 sections and leaves 50 windows unused.
            for (size_t s = 0; s + SECTION <= n; s += SECTION) sections.push_back({Correlation(a, b, s, s + SECTION), s});
            // Sorting pairs ascending by correlation puts the least alike sections first; they are
            // only printed, to help find the cause of a failure.
            std::sort(sections.begin(), sections.end());
            std::printf("%s vs %s: correlation %.4f; least alike 4 s sections:", renders[i].name.c_str(),
                        renders[j].name.c_str(), whole);
            for (size_t k = 0; k < 3 && k < sections.size(); ++k)
                std::printf(" %.0f s (%.2f)", sections[k].second * 0.05, sections[k].first);
            std::printf("\n");
            // Only the whole-length correlation decides the test.
            EXPECT_GE(whole, 0.9) << renders[i].name << " vs " << renders[j].name;
        }
    }
}

}  // namespace
