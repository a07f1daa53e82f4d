/*
 * Turns xmplay's argument list into PlayOptions, or into an immediate exit code when the arguments
 * ask for help or the version or are wrong. ParsePlayCommandLine walks argv once, left to right.
 * Arguments not starting with a dash become files in the order given. Its own options and their
 * values are checked here, and every other dash argument goes to ParseRenderSetting. The whole
 * list must pass before run is set, so main sees either complete options or an exit code with the
 * message already printed.
 */
#include "tools/xmplay/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "include/xmsolo/xmsolo.h"
#include "tools/support/channel_list.h"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr long MAX_LOOPS = 1000000;
constexpr long MAX_ORDER = 255;
constexpr int HELP_COLUMN = 19;  // where --help's descriptions start

const char* const USAGE =
    "usage: xmplay [--loops N] [--mute LIST] [--start-order N] [--rate N] [--shuffle] [--pattern] [--info]\n"
    "              [--stereo PERCENT | --mono] [--gain DB] [--interpolation none|linear|cubic|sinc]\n"
    "              [--no-ramping] [--tempo F] [--pitch F] FILE.xm...";

const char* const HELP =
    "Plays XM files one after another, without a gap, through the sound device, 16-bit stereo.\n"
    "  --loops N        play each song N times (default 1); 0 plays on without end\n"
    "  --mute LIST      start with these channels muted, counted from 1: e.g. 1,3,5-8\n"
    "  --start-order N  start each song at order N (counted from 0; past a song's last order is an error)\n"
    "  --rate N         output rate in Hz, 8000 to 192000 (default 44100)\n"
    "  --shuffle        play the files in a random order\n"
    "  --pattern        show the pattern rows around the one heard (also the v key)\n"
    "  --info           print each song's name, tracker, size, channels, orders, patterns, duration,\n"
    "                   instruments and samples, and exit\n";

const char* const HELP_END =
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
    // The digit test also rejects the empty string, whose first character is the terminator.
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    // Base 10, so "007" gives 7; the digit check has already ruled out signs and blanks.
    const long parsed = std::strtol(text, &end, 10);
    // errno catches values too large for a long, and *end catches trailing text. For example,
    // "12x" stops at 'x' and is refused, while "300" for --start-order passes strtol but fails the
    // 255 ceiling.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

ParsedPlayCommandLine Exit(int code) {
    // run stays false, so main returns exitCode without playing.
    ParsedPlayCommandLine parsed;
    parsed.exitCode = code;
    return parsed;
}

ParsedPlayCommandLine UsageError(const std::string& message) {
    // The reason comes first, then the usage synopsis, both on standard error; the exit code is 2.
    std::fprintf(stderr, "xmplay: %s\n%s\n", message.c_str(), USAGE);
    return Exit(EXIT_USAGE);
}

}  // namespace

ParsedPlayCommandLine ParsePlayCommandLine(int argc, const char* const* argv) {
    PlayOptions o;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A lone "-" and an empty argument count as file names, as does everything after "--".
        if (onlyFiles || argument == "-" || argument.empty() || argument[0] != '-') {
            o.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyFiles = true;
        } else if (argument == "--help" || argument == "-h") {
            // The render-settings help sits between the two fixed parts, with its descriptions
            // aligned at HELP_COLUMN so all three line up.
            std::printf("%s\n%s%s%s\n", USAGE, HELP, RenderSettingsHelp(HELP_COLUMN).c_str(), HELP_END);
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
        } else if (argument == "--rate" || argument == "--loops" || argument == "--mute" ||
                   argument == "--start-order") {
            // A missing value is said as such; a wrong one is quoted back.
            const char* value = i + 1 < argc ? argv[++i] : nullptr;
            // Built before the option is known, so all four error messages can share the same
            // ending.
            const std::string given = value == nullptr ? ", and none is given" : std::string(", not '") + value + "'";
            long number = 0;
            if (argument == "--rate") {
                // The accepted range comes from the library's rate limits, and the message
                // restates them as 8000 to 192000.
                if (value == nullptr || !ParseInteger(value, XMSOLO_MIN_RATE, XMSOLO_MAX_RATE, &number))
                    return UsageError("--rate needs a rate in Hz from 8000 to 192000" + given);
                o.rate = static_cast<int>(number);
            } else if (argument == "--loops") {
                if (value == nullptr || !ParseInteger(value, 0, MAX_LOOPS, &number))
                    return UsageError("--loops needs a whole number from 0 (without end) to 1000000" + given);
                o.loops = static_cast<int>(number);
            } else if (argument == "--start-order") {
                // This only checks the fixed bound. Whether the order exists in a given song is
                // checked when that song is opened.
                if (value == nullptr || !ParseInteger(value, 0, MAX_ORDER, &number))
                    return UsageError("--start-order needs an order from 0 to 255" + given);
                o.startOrder = static_cast<int>(number);
            } else if (value == nullptr || !ParseChannelList(value, &o.muted)) {
                return UsageError("--mute needs channels from 1 to 32 such as 1,3,5-8" + given);
            }
        } else {
            std::string message;
            // The following argument is offered as a possible value, or null at the end of argv.
            // The returned kind tells whether it was consumed.
            switch (ParseRenderSetting(argument, i + 1 < argc ? argv[i + 1] : nullptr, &o.settings, &message)) {
                case SettingOption::FLAG: break;
                // Skips the value just used, so it is not read again as a file or option.
                case SettingOption::VALUE: ++i; break;
                case SettingOption::BAD_VALUE: return UsageError(message);
                case SettingOption::NONE: return UsageError("unknown option " + argument);
            }
        }
    }
    // Checked once after every argument, because conflicting settings may appear in any order.
    if (const std::string conflict = RenderSettingsConflict(o.settings); !conflict.empty()) return UsageError(conflict);
    // Comes after the option checks, so a bad option is reported even when no file is given.
    if (o.files.empty()) return UsageError("no file to play");
    ParsedPlayCommandLine parsed;
    parsed.run = true;
    parsed.options = o;
    return parsed;
}
