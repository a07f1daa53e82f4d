// Render speed of this engine through the player's own block renderer, with no device and no thread.
//   bench_engine [--seconds S] [--reps N] FILE.xm   the common bench protocol (see bench_util.h)
//   bench_engine --length FILE.xm                   prints length=<seconds> of one pass of the song
//   bench_engine --load-embedded N                  prints load_us=<median microseconds> of loading
//                                                   the embedded song through its memory file, N times
//   bench_engine --kernels                          prints kernels=<the sets this processor has, comma-separated>
//   bench_engine --voice-cycles S FILE.xm           prints voice_frames=<N> cycles=<C> ...: the mixer's
//                                                   time-stamp counter cycles over S seconds, voice-frames mixed
// The kernel set is the one XMSOLO_MIX_KERNELS names (the widest there is by default).
#include <time.h>
#include <x86intrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "classic/classic.h"
#include "bench/bench_util.h"
#include "host/memfile.h"
#include "loader/loader.h"
#include "loader/stream.h"
#include "mixer/kernel_choice.h"
#include "mixer/mixer.h"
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

int Kernels() {
    std::string sets;
    for (MixKernels kernels : {MIX_KERNELS_BASELINE, MIX_KERNELS_AVX2, MIX_KERNELS_AVX512}) {
        if (MixKernelsAvailable(kernels)) sets += std::string(sets.empty() ? "" : ",") + MixKernelsName(kernels);
    }
    std::printf("kernels=%s\n", sets.c_str());
    return 0;
}

// The time-stamp counter (it ticks at the processor's fixed nominal rate) and the thread's CPU time.
double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double WallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The song rendered as the block renderer splits it (ticks and block edges), counting the time-stamp
// counter over the mixer's calls alone and the voice-frames they are given (voices with a sample at
// each call, times the frames of the call). A block during which the thread was not running the whole
// time (its CPU time falls short of its wall time) is left out, so a busy machine does not count.
int VoiceCycles(double seconds, const std::string& file) {
    std::vector<uint8_t> bytes;
    Module* module = bench::ReadFile(file, bytes) ? LoadModuleFromBytes(bytes) : nullptr;
    OfflineRender* ring = BeginOfflineRender(module);
    if (ring == nullptr) {
        std::fprintf(stderr, "bench_engine: %s: not loaded\n", file.c_str());
        ModuleFree(module);
        return 1;
    }
    Player* player = &ring->player;
    const MixKernels kernels = ChosenMixKernels();
    const int32_t blockLength = player->mix.blockLength;
    std::vector<float> block(static_cast<size_t>(blockLength) * 2);
    uint64_t cycles = 0;
    uint64_t voiceFrames = 0;
    int64_t blocks = 0;
    int64_t skipped = 0;
    const double wallStart = WallSeconds();
    const uint64_t tscStart = __rdtsc();
    const int64_t total = static_cast<int64_t>(seconds * player->mix.mixRate);
    for (int64_t done = 0; done < total; done += blockLength) {
        std::memset(block.data(), 0, block.size() * sizeof(float));
        uint64_t blockCycles = 0;
        uint64_t blockFrames = 0;
        const double cpuBefore = ThreadSeconds();
        const double wallBefore = WallSeconds();
        int32_t filled = 0;
        int32_t left = module->tickSamplesLeft;
        while (filled < blockLength) {
            if (left <= 0) {
                module->tickHandler(player);
                left = module->samplesPerTick < 1 ? 1 : module->samplesPerTick;
            }
            const int32_t stretch = left < blockLength - filled ? left : blockLength - filled;
            int32_t active = 0;
            for (int i = 0; i < MIXED_VOICES; ++i) active += player->voices[i].sample != nullptr;
            blockFrames += static_cast<uint64_t>(active) * static_cast<uint64_t>(stretch);
            const uint64_t start = __rdtsc();
            MixVoicesWith(kernels, player->voices, player->mix, block.data() + static_cast<size_t>(filled) * 2, stretch);
            blockCycles += __rdtsc() - start;
            filled += stretch;
            left -= stretch;
        }
        module->tickSamplesLeft = left;
        const double cpu = ThreadSeconds() - cpuBefore;
        const double wall = WallSeconds() - wallBefore;
        ++blocks;
        if (wall > cpu * 1.02 + 20e-6) {
            ++skipped;
            continue;
        }
        cycles += blockCycles;
        voiceFrames += blockFrames;
    }
    const double tscRate = static_cast<double>(__rdtsc() - tscStart) / (WallSeconds() - wallStart);
    std::printf("voice_frames=%llu cycles=%llu counter=tsc tsc_ghz=%.3f blocks=%lld skipped=%lld kernels=%s\n",
                static_cast<unsigned long long>(voiceFrames), static_cast<unsigned long long>(cycles), tscRate * 1e-9,
                static_cast<long long>(blocks), static_cast<long long>(skipped), MixKernelsName(kernels));
    EndOfflineRender(ring);
    ModuleFree(module);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--kernels") return Kernels();
    if (argc == 4 && std::string(argv[1]) == "--voice-cycles") return VoiceCycles(std::atof(argv[2]), argv[3]);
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
    ZeroBytes(ring->ring.mixBuffer, static_cast<size_t>(mix.blockLength) * FRAME_FLOATS * sizeof(float));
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
