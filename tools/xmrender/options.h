// xmrender's command line: what to render, how long, and where the samples go.
#pragma once
#include <cstdint>
#include <string>

#include "include/xmsolo/xmsolo.h"

struct Options {
    std::string input;       // empty: the embedded song; "-": standard input
    std::string output;      // "-": raw PCM to standard output; otherwise a WAV file
    int loops = 1;           // passes of the song, when no fixed length is asked for
    double seconds = -1.0;   // a fixed length, or negative
    double maxSeconds = 3600.0;  // where a song with no end found is stopped (--loops renders only)
    bool maxSecondsGiven = false;
    bool quiet = false;
    bool force = false;      // --force: an existing regular output file may be replaced
    // --effects: "classic" or "full"; empty follows the library's default (the embedded song: classic).
    std::string effects;
    int32_t rate = XMSOLO_DEFAULT_RATE;  // output frames per second
};

// What the command line asks for: a render with these options, or an exit with this code right away
// (help and version print to standard output, usage errors to standard error).
struct ParsedCommandLine {
    bool run = false;
    int exitCode = 0;
    Options options;
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

// The output path when -o is not given: the input's name with ".wav" appended, beside it, as
// openmpt123 does. Empty when there is no input file name (the embedded song, standard input).
std::string DefaultOutputPath(const std::string& input);
