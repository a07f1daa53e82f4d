/*
 * Turns xmrender's arguments into Options, or into an exit status when help, the version or a
 * usage error is printed. Each argument is matched in turn: an option that takes a value reads the
 * next argument and steps past it, and any other argument starting with '-' goes to the
 * render-settings parser, which reports whether it used a value. Whatever is left is an input
 * file. After the loop the combinations are checked and a default output path is chosen; run is
 * set only at the very end, once every check has passed.
 */
#include "tools/xmrender/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "include/xmsolo/xmsolo.h"
#include "tools/support/channel_list.h"

namespace {

constexpr int EXIT_USAGE = 2;
// Values are parsed as doubles and compared with these limits before the cast to int, so an
// argument such as 1e12 is refused instead of overflowing the cast.
constexpr double MAX_LOOPS = 1e6;
constexpr double MAX_SECONDS = 1e7;
constexpr double MAX_ORDER = 255;
constexpr double MAX_JOBS = 1024;
// Matches the width HELP uses: two spaces, "-o PATH" and nine spaces make 18, so the render
// settings' lines printed by RenderSettingsHelp line up with these.
constexpr int HELP_COLUMN = 18;  // where --help's descriptions start

const char* const USAGE =
    "usage: xmrender [-o PATH|-] [--loops N | --seconds S] [--max-seconds S] [--rate N] [--effects classic|full]\n"
    "                [--format s16|s24|f32] [--mute LIST] [--solo LIST] [--start-order N] [--stems]\n"
    "                [--stereo PERCENT | --mono] [--gain DB] [--interpolation none|linear|cubic|sinc]\n"
    "                [--no-ramping] [--tempo F] [--pitch F] [-j N] [--force] [--quiet] [FILE.xm...|-]";

// Printed by --help between USAGE and the render settings' help, with HELP_END after them.
const char* const HELP =
    "Renders one pass of the song at 44100 Hz (or --rate), 16-bit stereo, through the player's own engine.\n"
    "FILE.xm is read from standard input when it is '-'; without FILE the embedded song is rendered.\n"
    "  -o PATH         write a WAV file to PATH; '-o -' writes raw s16le stereo to standard output.\n"
    "                  Without -o, FILE.xm is rendered to FILE.xm.wav beside it; the embedded song\n"
    "                  and standard input need -o. An existing regular file is refused unless\n"
    "                  --force is given, and the input file itself always; a file is replaced only\n"
    "                  once the render is complete, keeping its permissions (a file with several\n"
    "                  hard links is then overwritten, so every name sees the render); symbolic\n"
    "                  links are followed; devices and FIFOs are written in place\n"
    "  --force, -f     replace an existing output file\n"
    "  Several FILE.xm are each rendered to FILE.xm.wav, -j N at once (default: one per processor),\n"
    "                  one line each; the exit status is the worst of them\n"
    "  --loops N       render N passes of the song (default 1); 0 plays on until --max-seconds\n"
    "  --seconds S     render exactly S seconds instead (not with --loops)\n"
    "  --max-seconds S stop a song whose end is not found after S seconds (default 3600); with\n"
    "                  --seconds it must not be smaller than S\n"
    "  --effects SET   classic: the player's own subset of effects, as the classic player sounds;\n"
    "                  full: every XM effect as FastTracker 2 plays it. Default: the library's\n"
    "                  default for FILE.xm, classic for the embedded song\n"
    "  --rate N        output rate in frames per second, 8000 to 192000 (default 44100)\n"
    "  --format F      s16 (default), s24: integer PCM; f32: float PCM, 1.0 the 16-bit full scale\n"
    "  --mute LIST     mute these channels, counted from 1: e.g. 1,3,5-8\n"
    "  --solo LIST     only these channels sound\n"
    "  --start-order N start at order N (counted from 0), as played from the start up to there\n"
    "  --stems         one file per channel (FILE.xm.chNN.wav, or PATH with .chNN before .wav), each\n"
    "                  rendered with the other channels muted; together they sum to the mix\n";

const char* const HELP_END =
    "  --quiet, -q     print nothing but errors (no progress bar, no summary line)\n"
    "  --version       print the version and the mixing kernels in use (XMSOLO_MIX_KERNELS=baseline,\n"
    "                  avx2 or avx512 chooses one the processor has), and exit\n"
    "  --help, -h      print this help and exit\n"
    "Exit status: 0 rendered, 1 the song or a file could not be read or written, 2 usage error.";

// errno is cleared first so an out-of-range value (1e999) is caught; the end check refuses
// trailing text ("12x") and empty text, and isfinite refuses "inf" and "nan". Whether a value must
// be whole is left to each caller.
bool ParseNumber(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

// What the user gave for an option's value, for the message.
std::string Given(const char* value) {
    // A null value means the option was the last argument.
    return value == nullptr ? ", and none is given" : std::string(", not '") + value + "'";
}

// Leaves run as it is by default; only the end of ParseCommandLine sets it.
ParsedCommandLine Exit(int code) {
    ParsedCommandLine parsed;
    parsed.exitCode = code;
    return parsed;
}

// Writes the message and then the usage text to standard error, and returns the usage status.
ParsedCommandLine UsageError(const std::string& message) {
    std::fprintf(stderr, "xmrender: %s\n%s\n", message.c_str(), USAGE);
    return Exit(EXIT_USAGE);
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    Options o;
    bool outputGiven = false;
    bool loopsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The following argument, or null at the end; an option uses it by advancing i, and a flag
        // ignores it.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        double number = 0.0;
        // Returns at once, so an error in a later argument is not reported, while one in an
        // earlier argument already has been.
        if (a == "--help" || a == "-h") {
            std::printf("%s\n%s%s%s\n", USAGE, HELP, RenderSettingsHelp(HELP_COLUMN).c_str(), HELP_END);
            return Exit(0);
        } else if (a == "--version") {
            // The kernel set too, so that anyone can see which mixing loops ran.
            std::printf("xmrender %s (mix kernels: %s)\n", xmsolo_version_string(), xmsolo_mix_kernels());
            return Exit(0);
        } else if (a == "-o") {
            if (v == nullptr) return UsageError("-o needs a path");
            o.output = v, outputGiven = true, ++i;
        } else if (a == "--loops") {
            // The floor comparison refuses fractions such as 2.5; 0 is accepted and later becomes
            // XMSOLO_LOOP_FOREVER.
            if (v == nullptr || !ParseNumber(v, number) || number < 0 || number != std::floor(number) ||
                number > MAX_LOOPS)
                return UsageError("--loops needs a whole number from 0 (without end) to 1000000" + Given(v));
            o.loops = static_cast<int>(number), loopsGiven = true, ++i;
        } else if (a == "--seconds") {
            // Fractions and 0 are allowed; whether the length fits in a WAV file is checked once
            // the output is known.
            if (v == nullptr || !ParseNumber(v, number) || number < 0 || number > MAX_SECONDS)
                return UsageError("--seconds needs a number of seconds" + Given(v));
            o.seconds = number, ++i;
        } else if (a == "--max-seconds") {
            // Zero is refused here, unlike --seconds, since it would leave no room to find the
            // song's end.
            if (v == nullptr || !ParseNumber(v, number) || number <= 0 || number > MAX_SECONDS)
                return UsageError("--max-seconds needs a positive number of seconds" + Given(v));
            o.maxSeconds = number, o.maxSecondsGiven = true, ++i;
        } else if (a == "--effects") {
            const std::string set = v == nullptr ? "" : v;
            if (set != "classic" && set != "full") return UsageError("--effects needs classic or full" + Given(v));
            o.effects = set, ++i;
        } else if (a == "--rate") {
            // The bounds come from the library's rate constants, which the message states as 8000
            // to 192000.
            if (v == nullptr || !ParseNumber(v, number) || number != std::floor(number) || number < XMSOLO_MIN_RATE ||
                number > XMSOLO_MAX_RATE)
                return UsageError("--rate needs a whole number from 8000 to 192000" + Given(v));
            o.rate = static_cast<int32_t>(number), ++i;
        } else if (a == "--format") {
            const std::string f = v == nullptr ? "" : v;
            if (f == "s16") o.format = FORMAT_S16;
            else if (f == "s24") o.format = FORMAT_S24;
            else if (f == "f32") o.format = FORMAT_F32;
            else return UsageError("--format needs s16, s24 or f32" + Given(v));
            ++i;
        } else if (a == "--mute" || a == "--solo") {
            // ParseChannelList fills the bit mask of the option given, either muted or solo.
            if (v == nullptr || !ParseChannelList(v, a == "--mute" ? &o.muted : &o.solo))
                return UsageError(a + " needs channels from 1 to 32 such as 1,3,5-8" + Given(v));
            ++i;
        } else if (a == "--start-order") {
            // Only the 0 to 255 range is checked here; the song's real length is checked once the
            // module is loaded.
            if (v == nullptr || !ParseNumber(v, number) || number < 0 || number > MAX_ORDER || number != std::floor(number))
                return UsageError("--start-order needs an order from 0 to 255" + Given(v));
            o.startOrder = static_cast<int>(number), ++i;
        } else if (a == "--stems") {
            o.stems = true;
        } else if (a == "-j" || a == "--jobs") {
            // At least 1 when given; RenderSeveral uses the processor count only when jobs is not
            // positive.
            if (v == nullptr || !ParseNumber(v, number) || number < 1 || number > MAX_JOBS || number != std::floor(number))
                return UsageError(a + " needs a whole number of renders at once, at least 1" + Given(v));
            o.jobs = static_cast<int>(number), ++i;
        } else if (a == "--force" || a == "-f") {
            o.force = true;
        } else if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::string message;
            // VALUE means v was used and is skipped; a bad value comes with its own message.
            switch (ParseRenderSetting(a, v, &o.settings, &message)) {
                case SettingOption::FLAG: break;
                case SettingOption::VALUE: ++i; break;
                case SettingOption::BAD_VALUE: return UsageError(message);
                case SettingOption::NONE: return UsageError("unknown option " + a);
            }
        } else {
            // An empty name could not be opened, and it would also be mistaken for the embedded
            // song, which is chosen by an empty input.
            if (a.empty()) return UsageError("an input file name is empty");
            o.inputs.push_back(a);
        }
    }
    // With several inputs, input stays empty here; RenderSeveral fills it in for each file.
    if (o.inputs.size() == 1) o.input = o.inputs.front();
    if (o.inputs.size() > 1) {
        // Each of several files goes to its own FILE.xm.wav, so a single -o path cannot apply.
        if (outputGiven)
            return UsageError("only one input file with -o (several files are each rendered to FILE.xm.wav)");
        for (const std::string& file : o.inputs)
            if (file == "-") return UsageError("standard input cannot be one of several input files");
    }
    if (o.stems && outputGiven && o.output == "-") return UsageError("--stems writes files, not standard output");
    // An empty string means the render settings do not conflict.
    if (const std::string conflict = RenderSettingsConflict(o.settings); !conflict.empty()) return UsageError(conflict);
    // loopsGiven is checked instead of the value, since an explicit --loops 1 conflicts just as
    // much; a negative seconds means no --seconds was given.
    if (loopsGiven && o.seconds >= 0) return UsageError("--loops and --seconds exclude each other");
    // An explicit length is rendered in full; a smaller explicit cap contradicts it.
    if (o.seconds >= 0 && o.maxSecondsGiven && o.seconds > o.maxSeconds)
        return UsageError("--seconds is longer than --max-seconds");
    // Several inputs get their paths one by one in RenderSeveral; here "song.xm" becomes
    // "song.xm.wav", while the embedded song and "-" get an empty path and are refused.
    if (!outputGiven && o.inputs.size() <= 1) {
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

// Empty for the embedded song (empty input) and for standard input, since neither has a name to
// write beside.
std::string DefaultOutputPath(const std::string& input) {
    if (input.empty() || input == "-") return {};
    return input + ".wav";
}
