/*
 * Turns the render options on a command line into a RenderSettings record, checks them against
 * each other, applies them to a player and writes their help text. ParseRenderSetting is called
 * once per argument, given the argument after it, and tells whether the option was a flag, used
 * that value, had a bad value (with the message set) or is not a render setting.
 * RenderSettingsConflict is called once every argument is read, then ApplyRenderSettings hands
 * each field to the library.
 */
#include "tools/support/render_settings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The library's ranges (xmsolo_set_render_option refuses anything outside them).
constexpr double MAX_SEPARATION_PERCENT = 200.0;
constexpr double MIN_GAIN_DB = -96.0;
constexpr double MAX_GAIN_DB = 36.0;
constexpr double MIN_FACTOR = 1.0 / 16.0;
constexpr double MAX_FACTOR = 16.0;

struct InterpolationName {
    const char* name;
    xmsolo_interpolation value;
};
constexpr InterpolationName INTERPOLATIONS[] = {
    {"none", XMSOLO_INTERPOLATION_NONE},
    {"linear", XMSOLO_INTERPOLATION_LINEAR},
    {"cubic", XMSOLO_INTERPOLATION_CUBIC},
    {"sinc", XMSOLO_INTERPOLATION_SINC},
};

// A plain decimal number, the whole text: strtod alone would also skip leading blanks and take
// hexadecimal, "inf" and "nan".
bool ParseNumber(const char* text, double* value) {
    // Only digits, signs, points and exponents pass, so "0x10", "inf" and " 3" are refused before
    // strtod sees them.
    if (text == nullptr || *text == '\0' || std::strspn(text, "0123456789+-.eE") != std::strlen(text)) return false;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    // A value too large for a double, such as "1e999", sets errno and is refused here.
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

std::string Given(const char* value) {
    // Completes a message with what was given, or notes that no value followed.
    return value == nullptr ? ", and none is given" : std::string(", not '") + value + "'";
}

// Sets the message and yields BAD_VALUE, so each refusal is one return statement.
SettingOption Bad(std::string* message, std::string text) {
    *message = std::move(text);
    return SettingOption::BAD_VALUE;
}

}  // namespace

SettingOption ParseRenderSetting(const std::string& option, const char* value, RenderSettings* settings,
                                 std::string* message) {
    double number = 0.0;
    if (option == "--mono") {
        settings->mono = true;
        return SettingOption::FLAG;
    }
    if (option == "--no-ramping") {
        settings->ramping = false;
        return SettingOption::FLAG;
    }
    if (option == "--stereo" || option == "--separation") {
        // Fractions are refused: 50.5 fails the floor check, while 50 passes.
        if (!ParseNumber(value, &number) || number < 0 || number > MAX_SEPARATION_PERCENT || number != std::floor(number))
            return Bad(message, option + " needs a whole percent from 0 (both sides the same) to 200" + Given(value));
        settings->separationPercent = static_cast<int32_t>(number);
        // Marks that the option was given, even as 100, so that RenderSettingsConflict sees it
        // with --mono.
        settings->separationGiven = true;
        return SettingOption::VALUE;
    }
    if (option == "--gain") {
        if (!ParseNumber(value, &number) || number < MIN_GAIN_DB || number > MAX_GAIN_DB)
            return Bad(message, "--gain needs decibels from -96 to 36" + Given(value));
        settings->gainDb = number;
        return SettingOption::VALUE;
    }
    if (option == "--interpolation") {
        // A missing value becomes an empty name, which matches none of the names and so reaches
        // the message.
        const std::string name = value == nullptr ? "" : value;
        for (const InterpolationName& known : INTERPOLATIONS) {
            if (name == known.name) {
                settings->interpolation = known.value;
                return SettingOption::VALUE;
            }
        }
        return Bad(message, "--interpolation needs none, linear, cubic or sinc" + Given(value));
    }
    if (option == "--tempo" || option == "--pitch") {
        if (!ParseNumber(value, &number) || number < MIN_FACTOR || number > MAX_FACTOR)
            return Bad(message, option + " needs a factor from 0.0625 (1/16) to 16" + Given(value));
        (option == "--tempo" ? settings->tempoFactor : settings->pitchFactor) = number;
        return SettingOption::VALUE;
    }
    // Not a render option, so the caller handles it itself or reports it.
    return SettingOption::NONE;
}

std::string RenderSettingsConflict(const RenderSettings& settings) {
    if (settings.mono && settings.separationGiven) return "--mono and --stereo exclude each other";
    return {};
}

bool ApplyRenderSettings(xmsolo_player* player, const RenderSettings& s) {
    const std::pair<xmsolo_render_option, double> values[] = {
        {XMSOLO_OPTION_STEREO_SEPARATION, s.separationPercent},
        {XMSOLO_OPTION_GAIN_DB, s.gainDb},
        {XMSOLO_OPTION_MONO, s.mono ? 1.0 : 0.0},
        {XMSOLO_OPTION_INTERPOLATION, s.interpolation},
        {XMSOLO_OPTION_VOLUME_RAMPING, s.ramping ? 1.0 : 0.0},
        {XMSOLO_OPTION_TEMPO_FACTOR, s.tempoFactor},
        {XMSOLO_OPTION_PITCH_FACTOR, s.pitchFactor},
    };
    bool ok = true;
    // The call comes before && ok, so a refused option does not keep the rest from being set; the
    // result is false if any one was refused.
    for (const auto& [key, value] : values) ok = xmsolo_set_render_option(player, key, value) == XMSOLO_OK && ok;
    return ok;
}

std::string RenderSettingsHelp(int column) {
    struct Line {
        const char* option;
        const char* text;
    };
    const Line lines[] = {
        {"--stereo PERCENT", "stereo separation, 0 (both sides the same) to 200 (default 100);"},
        {"", "also --separation"},
        {"--gain DB", "master gain in decibels, -96 to 36 (default 0); louder clips as always"},
        {"--mono", "both sides the same: (left + right) / 2 (not with --stereo)"},
        {"--interpolation I", "none, linear (default), cubic or sinc (8-tap windowed sinc)"},
        {"--no-ramping", "volume and pan changes at once instead of over about 3 ms (clicks)"},
        {"--tempo F", "play the ticks F times as fast, 0.0625 to 16 (default 1)"},
        {"--pitch F", "play every voice F times as high, 0.0625 to 16 (default 1; 2: an octave up)"},
    };
    std::string help;
    for (const Line& line : lines) {
        // An option too long for its column has its words on the next line, where the others' start.
        const auto width = static_cast<size_t>(column);
        std::string text = "  ";
        text += line.option;
        // Keeps at least one blank after the option; with column 18, "  --interpolation I" (19
        // characters) needs 20, so its text starts on the next line after 18 blanks.
        if (text.size() + 1 > width) {
            text += '\n';
            text.append(width, ' ');
        } else {
            // Here text is shorter than width, so the subtraction cannot wrap; with column 22 that
            // same option gets 3 blanks.
            text.append(width - text.size(), ' ');
        }
        help += text;
        help += line.text;
        help += '\n';
    }
    return help;
}
