// Render speed of this engine through its public library, as a program using it renders: the song
// opened from memory, played without end, 16-bit frames asked for in the player's block-sized pieces,
// with the library's defaults (the full effect set; --effects classic for the classic one). Beside
// bench_engine (the classic player's block renderer) it shows what the library's own render path costs.
//   bench_library [--seconds S] [--reps N] [--effects classic|full] FILE.xm   (see bench_util.h)
// The kernel set is the one XMSOLO_MIX_KERNELS names (the widest there is by default).
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "include/xmsolo/xmsolo.h"

int main(int argc, char** argv) {
    bench::Args args;
    if (!bench::ParseArgs(argc, argv, args) || (args.effects != "full" && args.effects != "classic"))
        return bench::Usage(argv[0]);
    std::vector<uint8_t> bytes;
    xmsolo_error error = XMSOLO_OK;
    xmsolo_player* player = bench::ReadFile(args.file, bytes)
                                ? xmsolo_open_memory(bytes.data(), bytes.size(), bench::RATE, &error)
                                : nullptr;
    if (player == nullptr) {
        std::fprintf(stderr, "bench_library: %s: not loaded\n", args.file.c_str());
        return 1;
    }
    xmsolo_set_effects(player, args.effects == "full" ? XMSOLO_EFFECTS_FULL : XMSOLO_EFFECTS_CLASSIC);
    xmsolo_set_loops(player, XMSOLO_LOOP_FOREVER);
    std::vector<int16_t> out(static_cast<size_t>(bench::CHUNK_FRAMES) * 2);
    std::vector<double> cpu;
    bool complete = true;
    auto render = [&](int64_t total) {
        xmsolo_seek_order(player, 0);
        int64_t done = 0;
        const double start = bench::CpuSeconds();
        while (done < total) {
            const size_t got = xmsolo_render_s16(player, out.data(), static_cast<size_t>(bench::CHUNK_FRAMES));
            if (got == 0) {
                complete = false;
                break;
            }
            done += static_cast<int64_t>(got);
        }
        cpu.push_back(bench::CpuSeconds() - start);
    };
    render(bench::WarmupFramesOf(args));
    cpu.clear();
    for (int rep = 0; rep < args.reps; ++rep) render(bench::FramesOf(args));
    xmsolo_close(player);
    if (!complete) {
        std::fprintf(stderr, "bench_library: %s: rendering stopped early\n", args.file.c_str());
        return 1;
    }
    return bench::Report(args, cpu);
}
