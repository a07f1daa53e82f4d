// Cross-checks against an established player: songs of the corpus that stay inside our effect subset
// must have the same loudness envelope, and hard-panned ones the same stereo sides.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "classic/classic.h"
#include "loader/loader.h"
#include "render/render.h"
#include "mixer/settings.h"
#include "device/offline_render.h"
#include "tests/support/corpus.h"
#include "tools/support/byte_stream.h"

namespace {

// Length of each render in the loudness test.
constexpr int SECONDS = 30;
// One window of 2205 frames is 50 ms at 44100 Hz.
constexpr int WINDOW = 2205;  // 50 ms

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Renders the file with our player and returns interleaved stereo 16-bit samples. It is empty if
// the renderer cannot be set up.
std::vector<int16_t> RenderOurs(const std::string& path, int seconds) {
    std::vector<int16_t> pcm;
    const auto bytes = ReadBytes(path);
    Module* m = LoadModuleFromBytes(bytes);
    OfflineRender* render = BeginOfflineRender(m);
    if (render == nullptr) {
        ModuleFree(m);
        return pcm;
    }
    // The count is in int16 values and assumes 44100 Hz: 30 s gives 30 * 44100 * 2 = 2,646,000.
    const size_t wanted = static_cast<size_t>(seconds) * 44100 * 2;
    const int32_t blockLength = render->player.mix.blockLength;
    while (pcm.size() < wanted) {
        // BlockFrames yields the 16-bit frames of the block that was just rendered, blockLength
        // stereo frames in all.
        const int16_t* out = BlockFrames(render, RenderNextBlock(render));
        pcm.insert(pcm.end(), out, out + blockLength * 2);
    }
    // The last block can run past the wanted count, so the tail is cut off.
    pcm.resize(wanted);
    EndOfflineRender(render);
    ModuleFree(m);
    return pcm;
}

// The peer renders with linear interpolation, no dither, 16-bit, 44100 Hz.
std::vector<int16_t> RenderPeer(const std::string& path, int seconds) {
    // The peer writes raw interleaved 16-bit stereo to stdout, stops at the end time, and has its
    // stderr discarded; the path is single-quoted for the shell.
    const std::string command = "openmpt123 --batch --stdout --quiet --samplerate 44100 --channels 2 --no-float"
                                " --filter 2 --dither 0 --end-time " + std::to_string(seconds) + " '" + path + "' 2>/dev/null";
    std::vector<int16_t> pcm;
    FILE* p = popen(command.c_str(), "r");
    // If the pipe cannot start, the result is empty, and the caller's frame-count assertion then
    // fails.
    if (p == nullptr) return pcm;
    int16_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, sizeof(int16_t), 4096, p)) > 0) pcm.insert(pcm.end(), buffer, buffer + n);
    pclose(p);
    return pcm;
}

// RMS per 50 ms window of one side (0 left, 1 right) or of both (2).
std::vector<double> Envelope(const std::vector<int16_t>& pcm, int side, size_t frames) {
    // Whole windows only, counted from frame 0, and a partial window at the end is dropped:
    // 1,323,000 frames give 600 windows. For side 2, both channels' squares go into one sum that
    // is still divided by WINDOW.
    std::vector<double> env;
    for (size_t start = 0; start + WINDOW <= frames; start += WINDOW) {
        double sum = 0;
        for (size_t k = start; k < start + WINDOW; ++k) {
            for (int c = 0; c < 2; ++c) {
                if (side != 2 && side != c) continue;
                // Samples are interleaved, so frame k has its left sample at 2k and its right at
                // 2k+1.
                const double x = pcm[2 * k + static_cast<size_t>(c)];
                sum += x * x;
            }
        }
        env.push_back(std::sqrt(sum / WINDOW));
    }
    return env;
}

// Pearson correlation over the shorter of the two series.
double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
    ma /= n, mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    // A constant series has no spread, so the result is reported as 0 rather than dividing by
    // zero.
    return (saa == 0 || sbb == 0) ? 0.0 : sab / std::sqrt(saa * sbb);
}

// Asks the shell whether openmpt123 is on the PATH.
bool PeerAvailable() { return std::system("command -v openmpt123 >/dev/null 2>&1") == 0; }

TEST(CrossCheck, SubsetSongsHaveThePeersLoudnessEnvelope) {
    XMT_SKIP_WITHOUT_CORPUS();
    // A missing peer fails the test rather than skipping it.
    ASSERT_TRUE(PeerAvailable()) << "openmpt123 is missing: run scripts/install-deps.sh peers";
    // One corpus-relative file name per line.
    std::ifstream list(xmt::CorpusPath("SUBSET_INSIDE.txt"));
    std::string name;
    int songs = 0;
    while (std::getline(list, name)) {
        // Only names that begin with "debian/" are cross-checked.
        if (name.rfind("debian/", 0) != 0) continue;
        const auto ours = RenderOurs(xmt::CorpusPath(name), SECONDS);
        const auto peer = RenderPeer(xmt::CorpusPath(name), SECONDS);
        ASSERT_FALSE(ours.empty()) << name;
        // Frames common to both renders, so that neither envelope indexes past its data.
        const size_t frames = std::min(ours.size(), peer.size()) / 2;
        // Both renders must yield more than one second of shared audio.
        ASSERT_GT(frames, 44100u) << name;
        // Loudness from both channels together.
        const double r = Correlation(Envelope(ours, 2, frames), Envelope(peer, 2, frames));
        std::printf("  %-50s loudness correlation %.4f\n", name.c_str(), r);
        EXPECT_GE(r, 0.95) << name;
        ++songs;
    }
    // At least ten songs, so that an empty or filtered-out list cannot pass.
    EXPECT_GE(songs, 10);
}

// XM panning runs from 0 = left to 255 = right: what a song places left must come out left.
TEST(CrossCheck, HardPannedSongsKeepTheirSides) {
    XMT_SKIP_WITHOUT_CORPUS();
    ASSERT_TRUE(PeerAvailable()) << "openmpt123 is missing: run scripts/install-deps.sh peers";
    for (const char* name : {"debian/flobopuyo__flobopuyo_gameover.xm", "openmpt-tests/PanMemory.xm"}) {
        const auto ours = RenderOurs(xmt::CorpusPath(name), 15);
        const auto peer = RenderPeer(xmt::CorpusPath(name), 15);
        const size_t frames = std::min(ours.size(), peer.size()) / 2;
        ASSERT_GT(frames, 44100u) << name;
        const auto ourLeft = Envelope(ours, 0, frames), ourRight = Envelope(ours, 1, frames);
        const auto peerLeft = Envelope(peer, 0, frames), peerRight = Envelope(peer, 1, frames);
        std::vector<double> ourBalance, peerBalance;
        double ourSum = 0, peerSum = 0;
        for (size_t i = 0; i < ourLeft.size(); ++i) {
            // Per window, left RMS minus right RMS; a positive value means the left side is
            // louder.
            ourBalance.push_back(ourLeft[i] - ourRight[i]);
            peerBalance.push_back(peerLeft[i] - peerRight[i]);
            ourSum += ourBalance.back();
            peerSum += peerBalance.back();
        }
        const double r = Correlation(ourBalance, peerBalance);
        std::printf("  %-50s balance correlation %.4f, left-right %.0f (ours) %.0f (peer)\n", name, r, ourSum,
                    peerSum);
        // The balance must follow the peer's from window to window.
        EXPECT_GT(r, 0.8) << name;
        // The sums must have the same sign. For example, ours at +5000 and the peer's at -3000
        // multiply to a negative value and fail.
        EXPECT_GT(ourSum * peerSum, 0.0) << name << ": the louder side differs";
    }
}

}  // namespace
