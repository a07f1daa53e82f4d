// Peer render speed: libopenmpt, in-process, 44100 Hz, 16-bit stereo, no dither; interpolation with
// --taps taps (2: linear, the default; 8: libopenmpt's own default).
#include <libopenmpt/libopenmpt.hpp>

#include <exception>
#include <memory>

#include "bench/bench_util.h"

int main(int argc, char** argv) {
    bench::Args args;
    if (!bench::ParseArgs(argc, argv, args)) return bench::Usage(argv[0]);
    std::vector<uint8_t> bytes;
    if (!bench::ReadFile(args.file, bytes)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], args.file.c_str());
        return 1;
    }
    // One chunk of interleaved stereo, two samples per frame. Every read overwrites it, since only
    // the time taken counts.
    std::vector<int16_t> buffer(static_cast<size_t>(bench::CHUNK_FRAMES) * 2);
    std::vector<double> cpu;
    try {
        // Renders frames frames from the start of a fresh module; false when the module stops early.
        auto render = [&](int64_t total) {
            // A new module on each call makes every pass start at the song's start. Loading it
            // comes before the timer starts, so load time is not counted.
            auto module = std::make_unique<openmpt::module>(bytes);
            // -1 repeats the song without end, so a short song can still fill the frames asked
            // for.
            module->set_repeat_count(-1);
            module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, args.taps);
            module->ctl_set_integer("dither", 0);
            int64_t done = 0;
            const double start = bench::CpuSeconds();
            while (done < total) {
                const int64_t want = std::min<int64_t>(bench::CHUNK_FRAMES, total - done);
                const size_t got = module->read_interleaved_stereo(bench::RATE, static_cast<size_t>(want), buffer.data());
                // Zero frames means the module has ended. The pass is then abandoned without
                // recording a time.
                if (got == 0) return false;
                done += static_cast<int64_t>(got);
            }
            cpu.push_back(bench::CpuSeconds() - start);
            return true;
        };
        render(bench::WarmupFramesOf(args));
        // The warm-up pass's time is dropped, so only the timed repetitions reach the report.
        cpu.clear();
        for (int rep = 0; rep < args.reps; ++rep) {
            if (!render(bench::FramesOf(args))) {
                std::fprintf(stderr, "%s: %s stopped early\n", argv[0], args.file.c_str());
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], args.file.c_str(), e.what());
        return 1;
    }
    return bench::Report(args, cpu);
}
