// xmplay's command line: the files to play and how.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/support/render_settings.h"

struct PlayOptions {
    std::vector<std::string> files;
    int loops = 1;          // passes of each song; 0 plays on without end
    bool info = false;      // print what each song is and exit
    uint32_t muted = 0;     // bit c: channel c + 1 starts muted
    int startOrder = 0;     // order each song starts at
    bool shuffle = false;   // play the files in a random order
    int rate = 44100;       // output rate in Hz
    bool pattern = false;   // show the pattern rows around the one heard above the status line
    RenderSettings settings;  // separation, gain, mono, interpolation, ramping, tempo, pitch
};

// What the command line asks for: play (or describe) with these options, or an exit with this code
// right away (help and version print to standard output, usage errors to standard error).
struct ParsedPlayCommandLine {
    bool run = false;
    int exitCode = 0;
    PlayOptions options;
};

ParsedPlayCommandLine ParsePlayCommandLine(int argc, const char* const* argv);
