// The render-speed table of `make bench`: every song rendered in-process by this engine and by the two
// peer players, each in a bench program of its own (so that its peak memory is its own), side by side.
//
//   bench_table --bin DIR [--reps N] [--min-seconds S] [--max-seconds S] [--label NAME=PATH]... SONG...
//
// For each song, the song's length is taken from this engine (one pass, kept within the bounds; a
// shorter song repeats), then in each of N rounds bench_engine, bench_openmpt and bench_xmp each
// render that many seconds once (after a short warm-up); the median CPU time of the N rounds counts.
// Speed is seconds of audio per CPU second ("x real time").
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

// Runs argv, collects its standard output and its peak memory; standard error passes through.
Run RunProgram(const std::vector<std::string>& argv) {
    Run run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return run;
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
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
    const char* name;
    const char* program;
};

const Engine ENGINES[] = {{"xmsolo", "bench_engine"}, {"openmpt", "bench_openmpt"}, {"xmp", "bench_xmp"}};
constexpr int ENGINE_COUNT = 3;

}  // namespace

int main(int argc, char** argv) {
    std::string bin;
    int reps = 5;
    double minSeconds = 30.0;
    double maxSeconds = 300.0;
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
                             "[--label NAME=PATH]... SONG...\n");
        return 2;
    }

    std::printf("CPU: %s\n", CpuModel().c_str());
    std::printf("Render speed in multiples of real time: seconds of 44100 Hz 16-bit stereo audio per CPU second,\n"
                "in-process, loading excluded, output discarded, linear interpolation, no dither; median of %d rounds.\n"
                "Each song renders for its own length (one pass, from %.0f to %.0f s; shorter songs repeat).\n\n",
                reps, minSeconds, maxSeconds);
    std::printf("%-38s %7s %9s %9s %9s %9s   %s\n", "song", "seconds", "xmsolo", "openmpt", "xmp", "ours/best",
                "peak memory MB (xmsolo / openmpt / xmp)");

    double logSum = 0.0;
    int ratioCount = 0;
    double worstRatio = INFINITY;
    std::string worstSong;
    bool allOk = true;
    for (const std::string& song : songs) {
        const std::string name = labels.count(song) ? labels[song] : BaseName(song);
        const Run length = RunProgram({bin + "/bench_engine", "--length", song});
        double seconds = Field(length.output, "length");
        if (!length.ok || !std::isfinite(seconds)) {
            std::printf("%-38s   (this engine does not load it)\n", name.c_str());
            allOk = false;
            continue;
        }
        seconds = std::min(std::max(seconds, minSeconds), maxSeconds);
        char secondsText[32];
        std::snprintf(secondsText, sizeof secondsText, "%.3f", seconds);

        // Rounds of one run per engine, so that a change in the machine's load meets all three alike.
        std::vector<double> cpu[ENGINE_COUNT];
        double audio[ENGINE_COUNT] = {};
        long rssKb[ENGINE_COUNT] = {};
        bool engineOk[ENGINE_COUNT] = {true, true, true};
        for (int round = 0; round < reps; ++round) {
            for (int e = 0; e < ENGINE_COUNT; ++e) {
                if (!engineOk[e]) continue;
                const Run run = RunProgram({bin + "/" + ENGINES[e].program, "--seconds", secondsText, "--reps", "1", song});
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
        double speed[ENGINE_COUNT];
        for (int e = 0; e < ENGINE_COUNT; ++e) {
            std::sort(cpu[e].begin(), cpu[e].end());
            const size_t n = cpu[e].size();
            const double median = n == 0 ? NAN : n % 2 ? cpu[e][n / 2] : 0.5 * (cpu[e][n / 2 - 1] + cpu[e][n / 2]);
            speed[e] = engineOk[e] ? audio[e] / median : NAN;
        }
        const double bestPeer = std::max(std::isfinite(speed[1]) ? speed[1] : 0.0, std::isfinite(speed[2]) ? speed[2] : 0.0);
        const double ratio = bestPeer > 0 && std::isfinite(speed[0]) ? speed[0] / bestPeer : NAN;
        if (std::isfinite(ratio)) {
            logSum += std::log(ratio);
            ++ratioCount;
            if (ratio < worstRatio) worstRatio = ratio, worstSong = name;
        }
        std::printf("%-38s %7.1f %9.0f %9.0f %9.0f %9.2f   %5.1f / %5.1f / %5.1f\n", name.c_str(), seconds, speed[0],
                    speed[1], speed[2], ratio, rssKb[0] / 1024.0, rssKb[1] / 1024.0, rssKb[2] / 1024.0);
        std::fflush(stdout);
    }
    if (ratioCount > 0) {
        std::printf("\nours / faster peer: geometric mean %.2f, worst %.2f (%s), over %d songs\n",
                    std::exp(logSum / ratioCount), worstRatio, worstSong.c_str(), ratioCount);
    }
    return allOk ? 0 : 1;
}
