// The library's render settings (separation, gain, mono, interpolation, ramping, tempo, pitch) as both
// tools take them on the command line: the same names, ranges and messages in xmrender and xmplay.
#pragma once
#include <cstdint>
#include <string>

#include "include/xmsolo/xmsolo.h"

// Every field starts at the library's default, so a record nobody changed renders the default bytes.
struct RenderSettings {
    int32_t separationPercent = 100;  // --stereo
    double gainDb = 0.0;              // --gain
    bool mono = false;                // --mono
    int32_t interpolation = XMSOLO_INTERPOLATION_LINEAR;  // --interpolation
    bool ramping = true;              // --no-ramping clears it
    double tempoFactor = 1.0;         // --tempo
    double pitchFactor = 1.0;         // --pitch
    bool separationGiven = false;     // for the conflict with --mono
};

enum class SettingOption : uint8_t {
    NONE,       // not a render setting: the tool's own option, or unknown
    FLAG,       // a setting without a value, taken
    VALUE,      // a setting with the value that followed it, taken (the caller skips that argument)
    BAD_VALUE,  // a setting whose value is missing or out of range: the message says which
};

// Reads one command-line option. value is the argument after it, or null when there is none.
SettingOption ParseRenderSetting(const std::string& option, const char* value, RenderSettings* settings,
                                 std::string* message);
// After every option is read: a message when two settings contradict each other, else empty.
std::string RenderSettingsConflict(const RenderSettings& settings);
// Sets them all on a player; false when the library refused one (the parser keeps to its ranges).
bool ApplyRenderSettings(xmsolo_player* player, const RenderSettings& settings);

// --help's lines for these options, the descriptions starting at column.
std::string RenderSettingsHelp(int column);
