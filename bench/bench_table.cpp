// The render-speed table of `make bench`: every song rendered in-process by this engine and by the two
// peer players, each in a bench program of its own (so that its peak memory is its own), side by side.
//
//   bench_table --bin DIR [--reps N] [--min-seconds S] [--max-seconds S] [--label NAME=PATH]... SONG...
//
// For each song, the song's length is taken from this engine (one pass, kept within the bounds; a
// shorter song repeats), then in each of N rounds this engine on every kernel set the processor has
// (bench_engine --kernels asks it), libopenmpt at 2 and at 8 interpolation taps and libxmp with linear
// interpolation each render that many seconds once (after a short warm-up); the median CPU time of the
// N rounds counts. Speed is seconds of audio per CPU second ("x real time"). Each kernel set is set
// against the faster of the two linear-interpolation peers (libopenmpt 2 taps, libxmp linear), and so
// is the public library's render path (bench_library, the widest set, the library's defaults); the
// geometric means over the songs follow, against each peer and against the goal of each kernel set. A
// second table gives the mixer's cycles per voice-frame on each kernel set (bench_engine --voice-cycles).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct Run {
    bool ok = false;
    std::string output;   // the program's standard output
    long maxRssKb = 0;    // peak resident memory of the process
};

// Runs argv (with one NAME=value added to its environment, if not empty), collects its standard
// output and its peak memory; standard error passes through.
Run RunProgram(const std::vector<std::string>& argv, const std::string& environment = "") {
    Run run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return run;
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        if (!environment.empty()) putenv(const_cast<char*>(environment.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.maxRssKb = usage.ru_maxrss;
    return run;
}

// The value after "key=" in a report line, or NaN.
double Field(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + "=");
    if (at == std::string::npos) return NAN;
    return std::strtod(text.c_str() + at + key.size() + 1, nullptr);
}

std::string CpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    int count = 0;
    std::string model = "unknown processor";
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            ++count;
            const size_t colon = line.find(':');
            if (colon != std::string::npos) model = line.substr(colon + 2);
        }
    }
    return model + " (" + std::to_string(count) + " logical processors)";
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".xm") == 0) name.resize(name.size() - 3);
    return name;
}

struct Engine {
    std::string name;
    std::string program;
    std::vector<std::string> extra;  // arguments before the song
    std::string environment;         // NAME=value, or empty
    bool ours;
    bool linearPeer;  // a peer with linear interpolation: the like-for-like yardstick
    double goal;      // for ours: the multiple of the faster linear peer it is to reach (0: none)
};

// The speed each kernel set is to reach, as a multiple of the faster linear-interpolation peer.
constexpr double BASELINE_GOAL = 2.0;
constexpr double WIDE_GOAL = 3.0;  // AVX2, AVX-512

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t to = std::min(text.find(separator, from), text.size());
        if (to > from) parts.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    return parts;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? NAN : n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    std::string bin;
    int reps = 5;
    double minSeconds = 30.0;
    double maxSeconds = 300.0;
    double cycleSeconds = 30.0;
    std::map<std::string, std::string> labels;
    std::vector<std::string> songs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--bin" && i + 1 < argc) {
            bin = argv[++i];
        } else if (a == "--reps" && i + 1 < argc) {
            reps = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--min-seconds" && i + 1 < argc) {
            minSeconds = std::atof(argv[++i]);
        } else if (a == "--max-seconds" && i + 1 < argc) {
            maxSeconds = std::atof(argv[++i]);
        } else if (a == "--cycle-seconds" && i + 1 < argc) {
            cycleSeconds = std::atof(argv[++i]);
        } else if (a == "--label" && i + 1 < argc) {
            const std::string spec = argv[++i];
            const size_t eq = spec.find('=');
            if (eq != std::string::npos) labels[spec.substr(eq + 1)] = spec.substr(0, eq);
        } else {
            songs.push_back(a);
        }
    }
    if (bin.empty() || songs.empty()) {
        std::fprintf(stderr, "usage: bench_table --bin DIR [--reps N] [--min-seconds S] [--max-seconds S] "
                             "[--cycle-seconds S] [--label NAME=PATH]... SONG...\n");
        return 2;
    }

    // The kernel sets this processor has, as the engine finds them.
    const Run asked = RunProgram({bin + "/bench_engine", "--kernels"});
    const size_t at = asked.output.find("kernels=");
    std::vector<std::string> kernelSets =
        asked.ok && at != std::string::npos ? Split(asked.output.substr(at + 8, asked.output.find('\n', at) - at - 8), ',')
                                            : std::vector<std::string>{};
    if (kernelSets.empty()) kernelSets.push_back("baseline");
    std::vector<Engine> engines;
    std::vector<std::string> ourNames;  // the ratio columns: each kernel set, then the library
    for (const std::string& set : kernelSets) {
        engines.push_back({"xmsolo " + set, "bench_engine", {}, "XMSOLO_MIX_KERNELS=" + set, true, false,
                           set == "baseline" ? BASELINE_GOAL : WIDE_GOAL});
        ourNames.push_back(set);
    }
    engines.push_back({"library", "bench_library", {}, "", true, false, 0.0});
    ourNames.push_back("library");
    engines.push_back({"openmpt 2-tap", "bench_openmpt", {"--taps", "2"}, "", false, true, 0.0});
    engines.push_back({"openmpt 8-tap", "bench_openmpt", {"--taps", "8"}, "", false, false, 0.0});
    engines.push_back({"xmp linear", "bench_xmp", {}, "", false, true, 0.0});
    const size_t engineCount = engines.size();
    const size_t ourCount = ourNames.size();      // ours come first in engines
    const size_t setCount = kernelSets.size();    // of which the kernel sets come first

    std::printf("CPU: %s; kernel sets it has: ", CpuModel().c_str());
    for (size_t k = 0; k < setCount; ++k) std::printf("%s%s", k ? ", " : "", kernelSets[k].c_str());
    std::printf("\nRender speed in multiples of real time: seconds of 44100 Hz 16-bit stereo audio per CPU second,\n"
                "in-process, loading excluded, output discarded, no dither; median of %d rounds.\n"
                "Each song renders for its own length (one pass, from %.0f to %.0f s; shorter songs repeat).\n"
                "xmsolo SET: the player's block renderer on that kernel set (classic effects); library: the\n"
                "public library's render path (xmsolo_render_s16 in block-sized pieces, full effects, widest set).\n"
                "SET/best: ours against the faster linear-interpolation peer (openmpt 2-tap, xmp linear);\n"
                "openmpt 8-tap (its own default) is shown beside them.\n\n",
                reps, minSeconds, maxSeconds);
    std::printf("%-30s %7s", "song", "seconds");
    for (const Engine& e : engines) std::printf(" %*s", static_cast<int>(std::max<size_t>(8, e.name.size())), e.name.c_str());
    for (size_t k = 0; k < ourCount; ++k) {
        const std::string head = ourNames[k] + "/best";
        std::printf(" %*s", static_cast<int>(std::max<size_t>(8, head.size())), head.c_str());
    }
    std::printf("   %s\n", "peak MB (xmsolo / openmpt / xmp)");

    std::vector<double> logSum(ourCount, 0.0);
    // Per engine: the sum of the logarithms of its speeds over the songs every engine rendered.
    std::vector<double> speedLogSum(engineCount, 0.0);
    std::vector<double> worstRatio(ourCount, INFINITY);
    std::vector<std::string> worstSong(ourCount);
    int ratioCount = 0;
    bool allOk = true;
    std::vector<std::pair<std::string, double>> measured;  // name, seconds, for the cycle table
    for (const std::string& song : songs) {
        const std::string name = labels.count(song) ? labels[song] : BaseName(song);
        const Run length = RunProgram({bin + "/bench_engine", "--length", song});
        double seconds = Field(length.output, "length");
        if (!length.ok || !std::isfinite(seconds)) {
            std::printf("%-30s   (this engine does not load it)\n", name.c_str());
            allOk = false;
            continue;
        }
        seconds = std::min(std::max(seconds, minSeconds), maxSeconds);
        char secondsText[32];
        std::snprintf(secondsText, sizeof secondsText, "%.3f", seconds);

        // Rounds of one run per engine, so that a change in the machine's load meets all alike.
        std::vector<std::vector<double>> cpu(engineCount);
        std::vector<double> audio(engineCount, 0.0);
        std::vector<long> rssKb(engineCount, 0);
        std::vector<bool> engineOk(engineCount, true);
        for (int round = 0; round < reps; ++round) {
            for (size_t e = 0; e < engineCount; ++e) {
                if (!engineOk[e]) continue;
                std::vector<std::string> command = {bin + "/" + engines[e].program, "--seconds", secondsText, "--reps", "1"};
                command.insert(command.end(), engines[e].extra.begin(), engines[e].extra.end());
                command.push_back(song);
                const Run run = RunProgram(command, engines[e].environment);
                const double time = Field(run.output, "cpu");
                audio[e] = Field(run.output, "seconds");
                if (!run.ok || !(time > 0)) {
                    engineOk[e] = false;
                    allOk = false;
                    continue;
                }
                cpu[e].push_back(time);
                rssKb[e] = std::max(rssKb[e], run.maxRssKb);
            }
        }
        std::vector<double> speed(engineCount);
        double bestPeer = 0.0;
        for (size_t e = 0; e < engineCount; ++e) {
            speed[e] = engineOk[e] ? audio[e] / Median(cpu[e]) : NAN;
            if (engines[e].linearPeer && std::isfinite(speed[e])) bestPeer = std::max(bestPeer, speed[e]);
        }
        std::printf("%-30.30s %7.1f", name.c_str(), seconds);
        for (size_t e = 0; e < engineCount; ++e) {
            std::printf(" %*.0f", static_cast<int>(std::max<size_t>(8, engines[e].name.size())), speed[e]);
        }
        // A song counts towards the means only when every engine rendered it, so all means share songs.
        bool ratiosOk = bestPeer > 0;
        for (size_t e = 0; e < engineCount; ++e) ratiosOk = ratiosOk && std::isfinite(speed[e]);
        for (size_t k = 0; k < ourCount; ++k) {
            const double ratio = bestPeer > 0 ? speed[k] / bestPeer : NAN;
            std::printf(" %*.2f", static_cast<int>(std::max<size_t>(8, ourNames[k].size() + 5)), ratio);
            if (!ratiosOk) continue;
            logSum[k] += std::log(ratio);
            if (ratio < worstRatio[k]) worstRatio[k] = ratio, worstSong[k] = name;
        }
        if (ratiosOk) {
            ++ratioCount;
            for (size_t e = 0; e < engineCount; ++e) speedLogSum[e] += std::log(speed[e]);
        }
        // The default set (the widest) for our memory; libopenmpt's at its 2 taps.
        std::printf("   %5.1f / %5.1f / %5.1f\n", rssKb[setCount - 1] / 1024.0, rssKb[ourCount] / 1024.0,
                    rssKb[engineCount - 1] / 1024.0);
        std::fflush(stdout);
        measured.push_back({song, seconds});
    }
    if (ratioCount > 0) {
        std::printf("%-30s %7s", "geometric mean", "");
        for (size_t e = 0; e < engineCount; ++e) {
            std::printf(" %*.0f", static_cast<int>(std::max<size_t>(8, engines[e].name.size())),
                        std::exp(speedLogSum[e] / ratioCount));
        }
        std::printf("\n\nGeometric means over %d songs: ours as a multiple of each peer's speed, and of the faster\n"
                    "linear peer per song (best), against the goal\n", ratioCount);
        std::printf("  %-10s", "");
        for (size_t e = ourCount; e < engineCount; ++e) std::printf(" %13s", engines[e].name.c_str());
        std::printf(" %8s  %-12s %s\n", "best", "goal", "worst song (its best ratio)");
        for (size_t k = 0; k < ourCount; ++k) {
            std::printf("  %-10s", ourNames[k].c_str());
            for (size_t e = ourCount; e < engineCount; ++e)
                std::printf(" %13.2f", std::exp((speedLogSum[k] - speedLogSum[e]) / ratioCount));
            const double best = std::exp(logSum[k] / ratioCount);
            const double goal = engines[k].goal;
            char goalText[32] = "";
            if (goal > 0) std::snprintf(goalText, sizeof goalText, "%.1f %s", goal, best >= goal ? "met" : "not met");
            std::printf(" %8.2f  %-12s %s (%.2f)\n", best, goalText, worstSong[k].c_str(), worstRatio[k]);
        }
    }

    // The mixer alone: cycles per voice-frame (a voice with a sample, one output frame) on every set.
    std::printf("\nThe mixer's cycles per active voice-frame (first %.0f s of each song; the mixing calls only,\n"
                "tick work excluded; counter: ", cycleSeconds);
    std::string counterName = "?";
    std::vector<double> cycleSum(setCount, 0.0);
    std::vector<double> frameSum(setCount, 0.0);
    std::vector<std::vector<double>> perSong(measured.size(), std::vector<double>(setCount, NAN));
    char cycleText[32];
    std::snprintf(cycleText, sizeof cycleText, "%.3f", cycleSeconds);
    for (size_t s = 0; s < measured.size(); ++s) {
        for (size_t k = 0; k < setCount; ++k) {
            const Run run = RunProgram({bin + "/bench_engine", "--voice-cycles", cycleText, measured[s].first},
                                       "XMSOLO_MIX_KERNELS=" + kernelSets[k]);
            const double frames = Field(run.output, "voice_frames");
            const double cycles = Field(run.output, "cycles");
            const size_t c = run.output.find("counter=");
            if (c != std::string::npos) counterName = run.output.substr(c + 8, run.output.find(' ', c) - c - 8);
            if (!run.ok || !(frames > 0)) continue;
            perSong[s][k] = cycles / frames;
            cycleSum[k] += cycles;
            frameSum[k] += frames;
        }
    }
    std::printf("%s)\n%-30s", "the time-stamp counter at its fixed rate; blocks where the thread waited left out",
                "song");
    for (size_t k = 0; k < setCount; ++k) std::printf(" %9s", kernelSets[k].c_str());
    std::printf("\n");
    for (size_t s = 0; s < measured.size(); ++s) {
        const std::string name = labels.count(measured[s].first) ? labels[measured[s].first] : BaseName(measured[s].first);
        std::printf("%-30.30s", name.c_str());
        for (size_t k = 0; k < setCount; ++k) std::printf(" %9.2f", perSong[s][k]);
        std::printf("\n");
    }
    std::printf("%-30s", "all songs");
    for (size_t k = 0; k < setCount; ++k) std::printf(" %9.2f", frameSum[k] > 0 ? cycleSum[k] / frameSum[k] : NAN);
    std::printf("\n");
    return allOk ? 0 : 1;
}
