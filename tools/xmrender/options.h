// xmrender's command line: what to render, how long, and where the samples go.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "include/xmsolo/xmsolo.h"
#include "tools/support/render_settings.h"

// How samples are written: 16-bit or 24-bit integer PCM, or 32-bit float (1.0 = full scale).
enum SampleFormat : uint8_t { FORMAT_S16, FORMAT_S24, FORMAT_F32 };

struct Options {
    std::string input;       // empty: the embedded song; "-": standard input
    std::vector<std::string> inputs;  // every input file when several are given (each to FILE.xm.wav)
    int jobs = 0;            // renders at once for several files; 0: one per processor
    std::string output;      // "-": raw PCM to standard output; otherwise a WAV file
    int loops = 1;           // passes of the song, when no fixed length is asked for; 0: without end
    double seconds = -1.0;   // a fixed length, or negative
    double maxSeconds = 3600.0;  // where a song with no end found is stopped (--loops renders only)
    bool maxSecondsGiven = false;
    bool quiet = false;
    bool force = false;      // --force: an existing regular output file may be replaced
    // --effects: "classic" or "full"; empty follows the library's default (the embedded song: classic).
    std::string effects;
    int32_t rate = XMSOLO_DEFAULT_RATE;  // output frames per second
    SampleFormat format = FORMAT_S16;
    uint32_t muted = 0;      // channels muted (bit k: channel k + 1)
    uint32_t solo = 0;       // when not 0, only these channels sound
    int startOrder = -1;     // the order to start at, or -1: the song's start
    bool stems = false;      // one file per channel, the others muted
    bool noProgress = false; // no progress bar (several renders share the terminal)
    RenderSettings settings; // separation, gain, mono, interpolation, ramping, tempo, pitch
};

// Bytes of one sample in a format.
inline int SampleBytes(SampleFormat format) { return format == FORMAT_S16 ? 2 : format == FORMAT_S24 ? 3 : 4; }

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
