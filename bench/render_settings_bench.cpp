// Render settings and levels beside the peers: the aliasing of each interpolation (a high sine played two
// octaves up, tests/support/aliasing.h) and the CPU cost of rendering songs with each interpolation,
// with levels on and off, against libopenmpt's and libxmp's own choices, in one process, like for like
// (44100 Hz, 16-bit stereo, the same frames asked for in the same pieces).
//
// Usage: bench_render_settings [--seconds S] [--reps N] SONG.xm...
#include <libopenmpt/libopenmpt.hpp>
#include <xmp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "include/xmsolo/xmsolo.h"
#include "tests/support/aliasing.h"

namespace {

// One way to render: opens the song, then fills the buffer chunk by chunk; false when it cannot.
struct Renderer {
    // Printed in the tables. The aliasing table also matches on it, leaving out names that contain
    // "levels" or "muted".
    std::string name;
    // Renders frames 16-bit stereo frames of bytes into out (resized), as this renderer does.
    std::function<bool(const std::vector<uint8_t>& bytes, int64_t frames, std::vector<int16_t>& out, double& cpu)> run;
};

// muteFrom: channels from this one on are muted (they still move on, unmixed); -1 mutes none.
Renderer Ours(const std::string& name, int interpolation, bool levels, int32_t muteFrom = -1) {
    // Captures by value, so the returned function keeps its settings after the arguments are gone.
    return {name, [=](const std::vector<uint8_t>& bytes, int64_t frames, std::vector<int16_t>& out, double& cpu) {
                xmsolo_error error;
                xmsolo_player* p = xmsolo_open_memory(bytes.data(), bytes.size(), bench::RATE, &error);
                if (p == nullptr) return false;
                xmsolo_set_loops(p, XMSOLO_LOOP_FOREVER);
                xmsolo_set_render_option(p, XMSOLO_OPTION_INTERPOLATION, interpolation);
                if (levels) xmsolo_enable_levels(p, 1);
                // With muteFrom 1, channels 1 to 31 are muted and only channel 0 is heard. With -1
                // the loop starts at 32 and mutes nothing.
                for (int32_t c = muteFrom < 0 ? 32 : muteFrom; c < 32; ++c) xmsolo_set_channel_muted(p, c, 1);
                // Zero-filled to the full length up front. A render that stops early leaves the
                // rest silent, and each chunk is written in place at done * 2 samples.
                out.assign(static_cast<size_t>(frames) * 2, 0);
                const double start = bench::CpuSeconds();
                int64_t done = 0;
                while (done < frames) {
                    const int64_t want = std::min<int64_t>(bench::CHUNK_FRAMES, frames - done);
                    const size_t got = xmsolo_render_s16(p, out.data() + done * 2, static_cast<size_t>(want));
                    if (got == 0) break;
                    done += static_cast<int64_t>(got);
                }
                // The time covers only the render loop: opening and setup come before the start,
                // and closing comes after.
                cpu = bench::CpuSeconds() - start;
                xmsolo_close(p);
                // False when the player stopped short of frames; cpu is still set for the part
                // that was rendered.
                return done == frames;
            }};
}

Renderer Openmpt(const std::string& name, int taps) {
    return {name, [=](const std::vector<uint8_t>& bytes, int64_t frames, std::vector<int16_t>& out, double& cpu) {
                try {
                    // An exception from loading or rendering is caught below, and the run then
                    // counts as failed.
                    openmpt::module module(bytes);
                    module.set_repeat_count(-1);
                    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, taps);
                    module.ctl_set_integer("dither", 0);
                    out.assign(static_cast<size_t>(frames) * 2, 0);
                    const double start = bench::CpuSeconds();
                    int64_t done = 0;
                    while (done < frames) {
                        const int64_t want = std::min<int64_t>(bench::CHUNK_FRAMES, frames - done);
                        const size_t got = module.read_interleaved_stereo(bench::RATE, static_cast<size_t>(want),
                                                                          out.data() + done * 2);
                        if (got == 0) break;
                        done += static_cast<int64_t>(got);
                    }
                    cpu = bench::CpuSeconds() - start;
                    return done == frames;
                } catch (...) {
                    return false;
                }
            }};
}

Renderer Xmp(const std::string& name, int interpolation) {
    return {name, [=](const std::vector<uint8_t>& bytes, int64_t frames, std::vector<int16_t>& out, double& cpu) {
                xmp_context context = xmp_create_context();
                // The && skips starting the player when loading fails, and ok then skips the whole
                // render.
                bool ok = xmp_load_module_from_memory(context, bytes.data(), static_cast<long>(bytes.size())) == 0 &&
                          xmp_start_player(context, bench::RATE, 0) == 0;
                if (ok) {
                    xmp_set_player(context, XMP_PLAYER_INTERP, interpolation);
                    out.assign(static_cast<size_t>(frames) * 2, 0);
                    const double start = bench::CpuSeconds();
                    int64_t done = 0;
                    while (done < frames) {
                        const int64_t want = std::min<int64_t>(bench::CHUNK_FRAMES, frames - done);
                        // The length is in bytes: four per stereo frame, two 16-bit samples. A
                        // successful call is counted as a full want frames.
                        if (xmp_play_buffer(context, out.data() + done * 2, static_cast<int>(want * 4), 0) != 0) break;
                        done += want;
                    }
                    cpu = bench::CpuSeconds() - start;
                    ok = done == frames;
                    xmp_end_player(context);
                    xmp_release_module(context);
                }
                // The context is freed on every path, whether or not the song loaded.
                xmp_free_context(context);
                return ok;
            }};
}

// Renders the skip frames and the analysed frames, then drops the skipped part and measures the
// rest. Returns 0.0 when the renderer fails.
double AliasingOf(const Renderer& r) {
    const std::vector<uint8_t> song = xmt::AliasingSong();
    std::vector<int16_t> out;
    double cpu = 0.0;
    if (!r.run(song, xmt::ALIASING_SKIP_FRAMES + xmt::ALIASING_FRAMES, out, cpu)) return 0.0;
    // 2 * ALIASING_SKIP_FRAMES because each frame holds two interleaved samples; the int16 values
    // become floats for the analysis.
    std::vector<float> analysed(out.begin() + 2 * xmt::ALIASING_SKIP_FRAMES, out.end());
    return xmt::AliasingDb(analysed, xmt::ALIASING_FRAMES);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 30.0;
    int reps = 3;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            // atof and atoi give 0 for text that is not a number, and the check below rejects
            // that.
            seconds = std::atof(argv[++i]);
        } else if (a == "--reps" && i + 1 < argc) {
            reps = std::atoi(argv[++i]);
        } else {
            files.push_back(a);
        }
    }
    if (files.empty() || seconds <= 0 || reps < 1) {
        std::fprintf(stderr, "usage: %s [--seconds S] [--reps N] SONG.xm...\n", argv[0]);
        return 2;
    }
    // Grouped by player; the first of each group is its default, the one the ratios refer to.
    const std::vector<std::vector<Renderer>> groups = {
        {Ours("xmsolo linear (default)", XMSOLO_INTERPOLATION_LINEAR, false),
         Ours("xmsolo linear, levels on", XMSOLO_INTERPOLATION_LINEAR, true),
         Ours("xmsolo, all but ch. 1 muted", XMSOLO_INTERPOLATION_LINEAR, false, 1),
         Ours("xmsolo none", XMSOLO_INTERPOLATION_NONE, false), Ours("xmsolo cubic", XMSOLO_INTERPOLATION_CUBIC, false),
         Ours("xmsolo sinc 8-tap", XMSOLO_INTERPOLATION_SINC, false)},
        {Openmpt("libopenmpt linear", 2), Openmpt("libopenmpt none", 1), Openmpt("libopenmpt cubic", 4),
         Openmpt("libopenmpt 8-tap", 8)},
        {Xmp("libxmp linear", XMP_INTERP_LINEAR), Xmp("libxmp nearest", XMP_INTERP_NEAREST),
         Xmp("libxmp spline", XMP_INTERP_SPLINE)},
    };

    std::printf("Aliasing: a sine of 0.3 cycles per frame at C-6 (33452 Hz into 44100 Hz); energy outside the tone\n");
    std::printf("against the tone's, lower is cleaner\n");
    // The levels and muted variants use the default's linear interpolation, so they would only
    // repeat its aliasing figure.
    for (const auto& group : groups)
        for (const Renderer& r : group)
            if (r.name.find("levels") == std::string::npos && r.name.find("muted") == std::string::npos) std::printf("  %-28s %7.1f dB\n", r.name.c_str(), AliasingOf(r));

    // For example, 30 seconds at 44100 Hz is 1323000 frames per run.
    const auto frames = static_cast<int64_t>(seconds * bench::RATE);
    for (const std::string& file : files) {
        std::vector<uint8_t> bytes;
        if (!bench::ReadFile(file, bytes)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], file.c_str());
            return 1;
        }
        std::printf("\nCPU to render %.0f s of %s (median of %d; ms per second of audio, and against\n", seconds,
                    file.c_str(), reps);
        std::printf("the player's own default and against xmsolo's default)\n");
        double oursDefault = 0.0;
        for (const auto& group : groups) {
            double groupDefault = 0.0;
            for (const Renderer& r : group) {
                std::vector<double> cpu;
                std::vector<int16_t> out;
                for (int rep = 0; rep < reps; ++rep) {
                    double c = 0.0;
                    // A failed run ends the repetitions; the count check below then reports the
                    // renderer as not rendered.
                    if (!r.run(bytes, frames, out, c)) break;
                    cpu.push_back(c);
                }
                if (cpu.size() != static_cast<size_t>(reps)) {
                    std::printf("  %-28s (did not render)\n", r.name.c_str());
                    continue;
                }
                std::sort(cpu.begin(), cpu.end());
                // The middle of the sorted times: index 1 of 3 repetitions, or the upper middle
                // for an even count. It is scaled to ms of CPU per second of audio, so 0.6 s over
                // 30 s gives 20 ms/s.
                const double median = cpu[cpu.size() / 2] / seconds * 1000.0;
                // The first renderer in the group that renders becomes its reference. If the
                // default fails, the next one that succeeds takes its place.
                if (groupDefault == 0.0) groupDefault = median;
                // Set once per file by the first renderer that succeeds, which is in the xmsolo
                // group, since that group comes first.
                if (oursDefault == 0.0) oursDefault = median;
                std::printf("  %-28s %8.3f ms/s  %5.2fx own default  %5.2fx xmsolo default\n", r.name.c_str(), median,
                            median / groupDefault, median / oursDefault);
            }
        }
    }
    return 0;
}
