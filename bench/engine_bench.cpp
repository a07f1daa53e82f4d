// Render speed of this engine through the player's own block renderer, with no device and no thread.
//   bench_engine [--seconds S] [--reps N] FILE.xm   the common bench protocol (see bench_util.h)
//   bench_engine --length FILE.xm                   prints length=<seconds> of one pass of the song
//   bench_engine --load-embedded N                  prints load_us=<median microseconds> of loading
//                                                   the embedded song through its memory file, N times
#include <cstdio>
#include <cstdlib>
#include <string>

#include "classic/classic.h"
#include "bench/bench_util.h"
#include "host/memfile.h"
#include "loader/loader.h"
#include "loader/stream.h"
#include "render/render.h"
#include "mixer/settings.h"
#include "mixer/voice.h"
#include "device/offline_render.h"
#include "replay/replay.h"
#include "tools/support/byte_stream.h"

namespace {

constexpr double MAX_LENGTH_SECONDS = 600.0;

int Length(const std::string& file) {
    std::vector<uint8_t> bytes;
    Module* module = bench::ReadFile(file, bytes) ? LoadModuleFromBytes(bytes) : nullptr;
    OfflineRender* render = BeginOfflineRender(module);
    if (render == nullptr) {
        std::fprintf(stderr, "bench_engine: %s: not loaded\n", file.c_str());
        ModuleFree(module);
        return 1;
    }
    const Player& player = render->player;
    const int64_t cap = static_cast<int64_t>(MAX_LENGTH_SECONDS * player.mix.mixRate);
    // The end of one pass: the first row tick that moves the song back to an order at or before its own.
    while (player.songEnds == 0 && player.renderedFrames < cap) RenderNextBlock(render);
    const int64_t frames = player.songEnds > 0 ? player.lastSongEndFrame : cap;
    std::printf("length=%.6f\n", static_cast<double>(frames) / player.mix.mixRate);
    EndOfflineRender(render);
    ModuleFree(module);
    return 0;
}

int LoadEmbedded(int times) {
    std::vector<double> micros;
    for (int i = 0; i < times; ++i) {
        SetStreamCallbacks(MemOpen, MemClose, MemRead, MemSeek, MemTell);
        timespec a{};
        timespec b{};
        clock_gettime(CLOCK_MONOTONIC, &a);
        Module* module = ModuleLoad(nullptr, nullptr);
        clock_gettime(CLOCK_MONOTONIC, &b);
        if (module == nullptr) {
            std::fprintf(stderr, "bench_engine: the embedded song does not load\n");
            return 1;
        }
        ModuleFree(module);
        micros.push_back((b.tv_sec - a.tv_sec) * 1e6 + (b.tv_nsec - a.tv_nsec) * 1e-3);
    }
    std::sort(micros.begin(), micros.end());
    std::printf("load_us=%.1f bytes=%d\n", micros[micros.size() / 2], moduleImageSize);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--length") return Length(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--load-embedded") return LoadEmbedded(std::max(1, std::atoi(argv[2])));

    bench::Args args;
    if (!bench::ParseArgs(argc, argv, args)) return bench::Usage(argv[0]);
    std::vector<uint8_t> bytes;
    Module* module = bench::ReadFile(args.file, bytes) ? LoadModuleFromBytes(bytes) : nullptr;
    if (module == nullptr) {
        std::fprintf(stderr, "bench_engine: %s: not loaded\n", args.file.c_str());
        return 1;
    }
    // The ring is allocated once, as at the start of playback, and its pages are touched before the
    // clock runs: the player pays for them once per playback, not per second of audio.
    OfflineRender* ring = BeginOfflineRender(module);
    if (ring == nullptr) return 1;
    const MixSettings& mix = ring->player.mix;
    ZeroBytes(ring->ring.mixBuffer, static_cast<size_t>(mix.bufferLength) * 8);
    ZeroBytes(ring->ring.outputBuffer, static_cast<size_t>(mix.bufferLength) * 4);
    std::vector<double> cpu;
    // Renders whole blocks, the unit the player renders in, from the start of the song; the last
    // block may run past the end.
    auto render = [&](int64_t total) {
        ResetVoices(ring->player.voices);
        ResetPlayback(&ring->player);
        ring->ring.fillBlock = 0;
        int64_t done = 0;
        const double start = bench::CpuSeconds();
        while (done < total) {
            RenderNextBlock(ring);
            done += mix.blockLength;
        }
        cpu.push_back(bench::CpuSeconds() - start);
    };
    render(bench::WarmupFramesOf(args));
    cpu.clear();
    for (int rep = 0; rep < args.reps; ++rep) render(bench::FramesOf(args));
    EndOfflineRender(ring);
    ModuleFree(module);
    return bench::Report(args, cpu);
}
