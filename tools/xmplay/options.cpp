#include "tools/xmplay/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "include/xmsolo/xmsolo.h"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr long MAX_LOOPS = 1000000;
constexpr long MAX_ORDER = 255;

const char* const USAGE =
    "usage: xmplay [--loops N] [--mute LIST] [--start-order N] [--rate N] [--shuffle] [--pattern] [--info] FILE.xm...";

const char* const HELP =
    "Plays XM files one after another, without a gap, through the sound device, 16-bit stereo.\n"
    "  --loops N        play each song N times (default 1); 0 plays on without end\n"
    "  --mute LIST      start with these channels muted, counted from 1: e.g. 1,3,5-8\n"
    "  --start-order N  start each song at order N (counted from 0; past a song's last order is an error)\n"
    "  --rate N         output rate in Hz, 8000 to 192000 (default 44100)\n"
    "  --shuffle        play the files in a random order\n"
    "  --pattern        show the pattern rows around the one heard (also the v key)\n"
    "  --info           print each song's name, tracker, size, channels, orders, patterns, duration,\n"
    "                   instruments and samples, and exit\n"
    "  --version        print the version and exit\n"
    "  --help, -h       print this help and exit\n"
    "Keys on a terminal: space pause/resume, left/right back/ahead 10 seconds, up/down or shift with\n"
    "left/right next/previous order, ,/. back/ahead a row and </> 16 rows, n/p next/previous file,\n"
    "l loop on/off, +/- volume, 1-9 and 0 mute/unmute channels 1-10 (further channels with --mute),\n"
    "v pattern view, q or Escape quit.\n"
    "The status line shows the order, row and time heard (the time within the current pass when the\n"
    "song plays more than once) and the total, tempo, volume, [paused], [loop] and the pass, and a\n"
    "meter per channel: one column each, from silent to loud  . : - = + * # @  ('m' muted); on a wide\n"
    "terminal a bar of # per channel ('mute' muted). Elsewhere a line per song is printed when it ends.\n"
    "Exit status: 0 all played, 1 a file could not be played (the others still are) or there is no\n"
    "sound device, 2 usage error, 128 + the signal's number when a signal ended it (130 Ctrl+C).";

// A whole decimal number in [low, high], digits only: strtol alone would also take a sign and leading
// blanks, so "+3" or " 3" would pass for 3.
bool ParseInteger(const char* text, long low, long high, long* value) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

ParsedPlayCommandLine Exit(int code) {
    ParsedPlayCommandLine parsed;
    parsed.exitCode = code;
    return parsed;
}

ParsedPlayCommandLine UsageError(const std::string& message) {
    std::fprintf(stderr, "xmplay: %s\n%s\n", message.c_str(), USAGE);
    return Exit(EXIT_USAGE);
}

}  // namespace

bool ParseChannelList(const std::string& text, uint32_t* channels) {
    uint32_t set = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t dash = item.find('-');
        long first = 0;
        long last = 0;
        if (dash == std::string::npos) {
            if (!ParseInteger(item.c_str(), 1, XMSOLO_MAX_CHANNELS, &first)) return false;
            last = first;
        } else if (!ParseInteger(item.substr(0, dash).c_str(), 1, XMSOLO_MAX_CHANNELS, &first) ||
                   !ParseInteger(item.substr(dash + 1).c_str(), 1, XMSOLO_MAX_CHANNELS, &last) || last < first) {
            return false;
        }
        for (long c = first; c <= last; ++c) set |= uint32_t{1} << (c - 1);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    *channels = set;
    return true;
}

ParsedPlayCommandLine ParsePlayCommandLine(int argc, const char* const* argv) {
    PlayOptions o;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (onlyFiles || argument == "-" || argument.empty() || argument[0] != '-') {
            o.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyFiles = true;
        } else if (argument == "--help" || argument == "-h") {
            std::printf("%s\n%s\n", USAGE, HELP);
            return Exit(0);
        } else if (argument == "--version") {
            std::printf("xmplay %s\n", xmsolo_version_string());
            return Exit(0);
        } else if (argument == "--info") {
            o.info = true;
        } else if (argument == "--shuffle") {
            o.shuffle = true;
        } else if (argument == "--pattern") {
            o.pattern = true;
        } else if (argument == "--rate") {
            if (i + 1 >= argc) return UsageError(argument + " needs a value");
            const char* value = argv[++i];
            long number = 0;
            if (!ParseInteger(value, XMSOLO_MIN_RATE, XMSOLO_MAX_RATE, &number)) {
                return UsageError("--rate wants a rate in Hz from 8000 to 192000, not '" + std::string(value) + "'");
            }
            o.rate = static_cast<int>(number);
        } else if (argument == "--loops" || argument == "--mute" || argument == "--start-order") {
            if (i + 1 >= argc) return UsageError(argument + " needs a value");
            const char* value = argv[++i];
            long number = 0;
            if (argument == "--loops") {
                if (!ParseInteger(value, 0, MAX_LOOPS, &number)) {
                    return UsageError("--loops wants a whole number from 0 to 1000000, not '" + std::string(value) + "'");
                }
                o.loops = static_cast<int>(number);
            } else if (argument == "--start-order") {
                if (!ParseInteger(value, 0, MAX_ORDER, &number)) {
                    return UsageError("--start-order wants an order from 0 to 255, not '" + std::string(value) + "'");
                }
                o.startOrder = static_cast<int>(number);
            } else if (!ParseChannelList(value, &o.muted)) {
                return UsageError("--mute wants channels from 1 to 32 such as 1,3,5-8, not '" + std::string(value) + "'");
            }
        } else {
            return UsageError("unknown option " + argument);
        }
    }
    if (o.files.empty()) return UsageError("no file to play");
    ParsedPlayCommandLine parsed;
    parsed.run = true;
    parsed.options = o;
    return parsed;
}
