// The cost of seeking, as a scrubbing user interface seeks: on one song, the first seek far into it on a
// fresh player, then many seeks to scattered times, each followed by a short stretch of rendering (what
// the interface plays), beside libopenmpt and libxmp doing the same. CPU milliseconds per seek.
//   bench_seek FILE.xm [--seeks N]
#include <libopenmpt/libopenmpt.hpp>
#include <xmp.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "include/xmsolo/xmsolo.h"

namespace {

// 1024 frames rendered after each seek.
constexpr size_t PLAYED_FRAMES = 1024;  // rendered after each seek

// Scattered times over the song, the same for every player.
std::vector<double> ScrubTimes(double seconds, int count) {
    std::vector<double> times;
    // A fixed seed and a linear congruential step give the same sequence on every run, so every
    // player seeks to the same times.
    uint32_t state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        // state >> 8 is a 24-bit value, and dividing by 2^24 gives [0, 1). The 0.98 keeps seeks
        // out of the last 2%, so a 60 s song gives times in [0, 58.8).
        times.push_back(seconds * 0.98 * (state >> 8) / static_cast<double>(1u << 24));
    }
    return times;
}

// Both in CPU milliseconds: the first far seek, and the mean over the scrubbing seeks.
struct Cost {
    double firstMs;
    double scrubMs;
};

template <typename Seek, typename Play>
Cost Measure(const std::vector<double>& times, double farSeconds, Seek seek, Play play) {
    double start = bench::CpuSeconds();
    seek(farSeconds);
    play();
    const double first = bench::CpuSeconds() - start;
    start = bench::CpuSeconds();
    for (double t : times) {
        seek(t);
        play();
    }
    const double scrub = (bench::CpuSeconds() - start) / static_cast<double>(times.size());
    return {first * 1000.0, scrub * 1000.0};
}

// Ratios are taken against xmsolo's cost. xmsolo's own row passes itself as ours, so it shows
// 1.00x.
void Print(const char* who, const char* exact, const Cost& cost, const Cost& ours) {
    std::printf("  %-28s %10.3f %12.3f   %6.2fx %6.2fx   %s\n", who, cost.firstMs, cost.scrubMs,
                cost.firstMs / ours.firstMs, cost.scrubMs / ours.scrubMs, exact);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.xm [--seeks N]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    // --seeks is recognised only right after the file; otherwise 200 seeks are made.
    const int seeks = argc >= 4 && std::string(argv[2]) == "--seeks" ? std::atoi(argv[3]) : 200;
    std::vector<uint8_t> bytes;
    if (!bench::ReadFile(path, bytes)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], path.c_str());
        return 1;
    }
    std::vector<int16_t> buffer(PLAYED_FRAMES * 2);

    xmsolo_error error;
    xmsolo_player* player = xmsolo_open_memory(bytes.data(), bytes.size(), bench::RATE, &error);
    if (player == nullptr) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], path.c_str(), xmsolo_error_text(error));
        return 1;
    }
    xmsolo_song_info info;
    xmsolo_get_song_info(player, &info);
    // The duration comes from xmsolo, and all players use the times and far point derived from it.
    const double seconds = static_cast<double>(xmsolo_get_duration_frames(player)) / bench::RATE;
    const std::vector<double> times = ScrubTimes(seconds, seeks);
    const double far = seconds * 0.9;
    std::printf("  %s: %.1f s, %d channels; %d seeks to scattered times, each then playing %zu frames\n",
                path.substr(path.find_last_of('/') + 1).c_str(), seconds, info.channels, seeks, PLAYED_FRAMES);
    std::printf("  %-28s %10s %12s   %14s   %s\n", "CPU ms per seek", "first", "scrubbing", "against xmsolo",
                "what follows a seek");

    const Cost ours = Measure(
        times, far, [&](double t) { xmsolo_seek_seconds(player, t); },
        [&] { xmsolo_render_s16(player, buffer.data(), PLAYED_FRAMES); });
    // xmsolo is closed before the peers are measured.
    xmsolo_close(player);
    Print("xmsolo", "exact: the bytes rendering from the start gives", ours, ours);

    try {
        for (int sync : {1, 0}) {
            // A new module for each setting, so each first seek is again made on a player that has
            // not yet seeked.
            openmpt::module module(bytes);
            // 0 plays the song once with no repeats.
            module.set_repeat_count(0);
            // 2 taps is linear interpolation, like the xmsolo player opened above with no
            // interpolation set.
            module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
            module.ctl_set_integer("dither", 0);
            module.ctl_set_boolean("seek.sync_samples", sync != 0);
            const Cost cost = Measure(
                times, far, [&](double t) { module.set_position_seconds(t); },
                [&] { module.read_interleaved_stereo(bench::RATE, PLAYED_FRAMES, buffer.data()); });
            Print(sync ? "libopenmpt seek.sync_samples=1" : "libopenmpt seek.sync_samples=0",
                  sync ? "samples played forward to the time" : "notes start at the time, samples from their start",
                  cost, ours);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: libopenmpt: %s\n", argv[0], e.what());
        return 1;
    }

    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, bytes.data(), static_cast<long>(bytes.size())) != 0 ||
        xmp_start_player(context, bench::RATE, 0) != 0) {
        std::fprintf(stderr, "%s: libxmp cannot play %s\n", argv[0], path.c_str());
        return 1;
    }
    // Linear interpolation, the same as the libopenmpt runs.
    xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    const Cost xmpCost = Measure(
        times, far, [&](double t) { xmp_seek_time(context, static_cast<int>(t * 1000.0)); },
        [&] { xmp_play_buffer(context, buffer.data(), static_cast<int>(PLAYED_FRAMES * 4), 0); });
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    Print("libxmp", "the row's start, fresh channels", xmpCost, ours);
    return 0;
}
