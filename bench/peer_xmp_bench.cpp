// Peer render speed: libxmp, in-process, linear interpolation, 44100 Hz, 16-bit stereo (libxmp never dithers).
#include <xmp.h>

#include "bench/bench_util.h"

int main(int argc, char** argv) {
    bench::Args args;
    if (!bench::ParseArgs(argc, argv, args)) return bench::Usage(argv[0]);
    std::vector<uint8_t> bytes;
    if (!bench::ReadFile(args.file, bytes)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], args.file.c_str());
        return 1;
    }
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, bytes.data(), static_cast<long>(bytes.size())) != 0) {
        std::fprintf(stderr, "%s: %s: not loaded\n", argv[0], args.file.c_str());
        return 1;
    }
    std::vector<int16_t> buffer(static_cast<size_t>(bench::CHUNK_FRAMES) * 2);
    std::vector<double> cpu;
    // Renders frames frames from the start of the song; false when the player stops early.
    auto render = [&](int64_t total) {
        if (xmp_start_player(context, bench::RATE, 0) != 0) return false;
        xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
        int64_t done = 0;
        const double start = bench::CpuSeconds();
        while (done < total) {
            const int64_t want = std::min<int64_t>(bench::CHUNK_FRAMES, total - done);
            // Loop count 0: the song repeats for as long as it is asked for.
            if (xmp_play_buffer(context, buffer.data(), static_cast<int>(want * 4), 0) != 0) break;
            done += want;
        }
        cpu.push_back(bench::CpuSeconds() - start);
        xmp_end_player(context);
        return done >= total;
    };
    render(bench::WarmupFramesOf(args));
    cpu.clear();
    for (int rep = 0; rep < args.reps; ++rep) {
        if (!render(bench::FramesOf(args))) {
            std::fprintf(stderr, "%s: %s stopped early\n", argv[0], args.file.c_str());
            return 1;
        }
    }
    xmp_release_module(context);
    xmp_free_context(context);
    return bench::Report(args, cpu);
}
