#include "tools/xmrender/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "include/xmsolo/xmsolo.h"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr double MAX_LOOPS = 1e6;
constexpr double MAX_SECONDS = 1e7;

const char* const USAGE =
    "usage: xmrender [-o PATH|-] [--loops N | --seconds S] [--max-seconds S] [--rate N] [--effects classic|full]\n"
    "                [--quiet] [FILE.xm|-]";

const char* const HELP =
    "Renders one pass of the song at 44100 Hz (or --rate), 16-bit stereo, through the player's own engine.\n"
    "FILE.xm is read from standard input when it is '-'; without FILE the embedded song is rendered.\n"
    "  -o PATH         write a WAV file to PATH; '-o -' writes raw s16le stereo to standard output.\n"
    "                  Without -o, FILE.xm is rendered to FILE.xm.wav beside it; the embedded song\n"
    "                  and standard input need -o. A regular file is replaced only once the render\n"
    "                  is complete, keeping its permissions; links are followed; devices and FIFOs\n"
    "                  are written in place\n"
    "  --loops N       render N passes of the song (default 1)\n"
    "  --seconds S     render exactly S seconds instead (not with --loops)\n"
    "  --max-seconds S stop a song whose end is not found after S seconds (default 3600); with\n"
    "                  --seconds it must not be smaller than S\n"
    "  --effects SET   classic: the player's own subset of effects, as the classic player sounds;\n"
    "                  full: every XM effect as FastTracker 2 plays it. Default: the library's\n"
    "                  default for FILE.xm, classic for the embedded song\n"
    "  --rate N        output rate in frames per second, 8000 to 192000 (default 44100)\n"
    "  --quiet, -q     print nothing but errors (no progress bar, no summary line)\n"
    "  --version       print the version and the mixing kernels in use (XMSOLO_MIX_KERNELS=baseline,\n"
    "                  avx2 or avx512 chooses one the processor has), and exit\n"
    "  --help, -h      print this help and exit\n"
    "Exit status: 0 rendered, 1 the song or a file could not be read or written, 2 usage error.";

bool ParseNumber(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

ParsedCommandLine Exit(int code) {
    ParsedCommandLine parsed;
    parsed.exitCode = code;
    return parsed;
}

ParsedCommandLine UsageError(const std::string& message) {
    std::fprintf(stderr, "xmrender: %s\n%s\n", message.c_str(), USAGE);
    return Exit(EXIT_USAGE);
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    Options o;
    bool outputGiven = false;
    bool loopsGiven = false;
    bool inputGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        double number = 0.0;
        if (a == "--help" || a == "-h") {
            std::printf("%s\n%s\n", USAGE, HELP);
            return Exit(0);
        } else if (a == "--version") {
            // The kernel set too, so that anyone can see which mixing loops ran.
            std::printf("xmrender %s (mix kernels: %s)\n", xmsolo_version_string(), xmsolo_mix_kernels());
            return Exit(0);
        } else if (a == "-o") {
            if (v == nullptr) return UsageError("-o needs a path");
            o.output = v, outputGiven = true, ++i;
        } else if (a == "--loops") {
            if (v == nullptr || !ParseNumber(v, number) || number < 1 || number != std::floor(number) ||
                number > MAX_LOOPS)
                return UsageError("--loops needs a whole number of at least 1");
            o.loops = static_cast<int>(number), loopsGiven = true, ++i;
        } else if (a == "--seconds") {
            if (v == nullptr || !ParseNumber(v, number) || number < 0 || number > MAX_SECONDS)
                return UsageError("--seconds needs a number of seconds");
            o.seconds = number, ++i;
        } else if (a == "--max-seconds") {
            if (v == nullptr || !ParseNumber(v, number) || number <= 0 || number > MAX_SECONDS)
                return UsageError("--max-seconds needs a positive number of seconds");
            o.maxSeconds = number, o.maxSecondsGiven = true, ++i;
        } else if (a == "--effects") {
            const std::string set = v == nullptr ? "" : v;
            if (set != "classic" && set != "full") return UsageError("--effects needs classic or full");
            o.effects = set, ++i;
        } else if (a == "--rate") {
            if (v == nullptr || !ParseNumber(v, number) || number != std::floor(number) || number < XMSOLO_MIN_RATE ||
                number > XMSOLO_MAX_RATE)
                return UsageError("--rate needs a whole number from 8000 to 192000");
            o.rate = static_cast<int32_t>(number), ++i;
        } else if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError("unknown option " + a);
        } else if (!inputGiven) {
            if (a.empty()) return UsageError("the input file name is empty");
            o.input = a, inputGiven = true;
        } else {
            return UsageError("only one input file");
        }
    }
    if (loopsGiven && o.seconds >= 0) return UsageError("--loops and --seconds exclude each other");
    // An explicit length is rendered in full; a smaller explicit cap contradicts it.
    if (o.seconds >= 0 && o.maxSecondsGiven && o.seconds > o.maxSeconds)
        return UsageError("--seconds is longer than --max-seconds");
    if (!outputGiven) {
        o.output = DefaultOutputPath(o.input);
        if (o.output.empty())
            return UsageError(o.input.empty() ? "the embedded song needs -o PATH (or -o - for raw samples)"
                                              : "standard input needs -o PATH (or -o - for raw samples)");
    }
    ParsedCommandLine parsed;
    parsed.run = true;
    parsed.options = o;
    return parsed;
}

std::string DefaultOutputPath(const std::string& input) {
    if (input.empty() || input == "-") return {};
    return input + ".wav";
}
