// Shared by the whole-song bench programs: command line, file reading, CPU clock and the report line.
//
// Every program renders FILE for exactly --seconds seconds of 44100 Hz 16-bit stereo (the song
// repeats when it ends sooner), --reps times after one untimed warm-up render of --warmup seconds,
// loading excluded, output discarded, and prints one line:
//   seconds=<audio seconds> cpu=<median CPU seconds> reps=<cpu seconds of each repetition, comma-separated>
#pragma once
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

constexpr int32_t RATE = 44100;
constexpr int32_t CHUNK_FRAMES = 884;  // frames asked for per call, the player's block length

struct Args {
    std::string file;
    double seconds = 60.0;
    int reps = 5;
    double warmup = 2.0;
    int taps = 2;  // interpolation taps, for the peer that offers a choice
    std::string effects = "full";  // the effect set, for this engine through its library
};

inline bool ParseArgs(int argc, char** argv, Args& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            args.seconds = std::atof(argv[++i]);
        } else if (a == "--reps" && i + 1 < argc) {
            args.reps = std::atoi(argv[++i]);
        } else if (a == "--taps" && i + 1 < argc) {
            args.taps = std::atoi(argv[++i]);
        } else if (a == "--effects" && i + 1 < argc) {
            args.effects = argv[++i];
        } else if (a == "--warmup" && i + 1 < argc) {
            args.warmup = std::atof(argv[++i]);
        } else if (!a.empty() && a[0] != '-' && args.file.empty()) {
            args.file = a;
        } else {
            return false;
        }
    }
    return !args.file.empty() && args.seconds > 0 && args.reps > 0 && args.warmup >= 0;
}

inline bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// CPU time of the calling thread, in seconds.
inline double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline int64_t FramesOf(const Args& args) { return static_cast<int64_t>(args.seconds * RATE + 0.5); }
inline int64_t WarmupFramesOf(const Args& args) { return static_cast<int64_t>(args.warmup * RATE + 0.5); }

inline int Report(const Args& args, std::vector<double> cpu) {
    std::vector<double> sorted = cpu;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = n % 2 != 0 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
    std::printf("seconds=%.6f cpu=%.9f reps=", static_cast<double>(FramesOf(args)) / RATE, median);
    for (size_t i = 0; i < cpu.size(); ++i) std::printf("%s%.9f", i ? "," : "", cpu[i]);
    std::printf("\n");
    return 0;
}

inline int Usage(const char* program) {
    std::fprintf(stderr, "usage: %s [--seconds S] [--reps N] [--warmup S] [--taps N] [--effects classic|full] FILE.xm\n", program);
    return 2;
}

}  // namespace bench
