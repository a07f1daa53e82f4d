// xmrender: renders an XM module offline through the library, in the same blocks the player renders,
// with no device and no thread, so its samples are what the device would get.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/memfile.h"
#include "include/xmsolo/xmsolo.h"
#include "tools/xmrender/input.h"
#include "tools/xmrender/large_pages.h"
#include "tools/xmrender/options.h"
#include "tools/xmrender/output_file.h"
#include "tools/xmrender/render_song.h"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr size_t WAV_HEADER_SIZE = 44;
constexpr uint32_t WAV_RIFF_OVERHEAD = 36;  // RIFF size counts everything after its own field
constexpr int CHANNELS_OUT = 2;
constexpr uint16_t WAV_PCM = 1;
constexpr uint16_t WAV_FLOAT = 3;
// Sizes a WAV header carries while the length is not known yet (a stream that cannot seek back):
// readers take the data up to the end of the stream.
constexpr uint32_t WAV_UNKNOWN_SIZE = 0xFFFFFFFF;
constexpr int64_t WAV_MAX_DATA_BYTES = int64_t{0xFFFFFFFF} - WAV_RIFF_OVERHEAD;
// The player record, its block buffers and tick marks, and the write buffer: well below this.
constexpr size_t RENDER_HEAP_BYTES = size_t{256} << 10;

int64_t BytesPerFrame(SampleFormat format) { return CHANNELS_OUT * int64_t{SampleBytes(format)}; }

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void WavHeader(uint8_t* h, int32_t rate, SampleFormat format, uint32_t riffBytes, uint32_t dataBytes) {
    const auto frameBytes = static_cast<uint32_t>(BytesPerFrame(format));
    std::memcpy(h, "RIFF", 4);
    PutLe32(h + 4, riffBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, format == FORMAT_F32 ? WAV_FLOAT : WAV_PCM);
    PutLe16(h + 22, CHANNELS_OUT);
    PutLe32(h + 24, static_cast<uint32_t>(rate));
    PutLe32(h + 28, static_cast<uint32_t>(rate) * frameBytes);
    PutLe16(h + 32, static_cast<uint16_t>(frameBytes));
    PutLe16(h + 34, static_cast<uint16_t>(8 * SampleBytes(format)));
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, dataBytes);
}

bool WriteToOutput(void* context, const uint8_t* bytes, size_t count) {
    return OutputWrite(static_cast<OutputFile*>(context), bytes, count);
}

bool WriteStart(OutputFile* out, bool raw, int32_t rate, SampleFormat format) {
    if (raw) return true;
    // Final sizes replace these once known where the target can seek; a FIFO or a terminal keeps them.
    uint8_t header[WAV_HEADER_SIZE];
    WavHeader(header, rate, format, WAV_UNKNOWN_SIZE, WAV_UNKNOWN_SIZE);
    return OutputWrite(out, header, sizeof header);
}

bool WriteEnd(OutputFile* out, bool raw, int32_t rate, SampleFormat format, int64_t frames) {
    if (raw || !out->seekable) return true;
    if (frames * BytesPerFrame(format) > WAV_MAX_DATA_BYTES) {
        out->error = "longer than a WAV file can hold";
        out->failed = true;
        return false;
    }
    const auto dataBytes = static_cast<uint32_t>(frames * BytesPerFrame(format));
    uint8_t header[WAV_HEADER_SIZE];
    WavHeader(header, rate, format, WAV_RIFF_OVERHEAD + dataBytes, dataBytes);
    return OutputWriteAt(out, 0, header, sizeof header);
}

bool OpenStandardOutput(OutputFile* out) {
    *out = OutputFile{};
    out->fd = STDOUT_FILENO;
    out->path = "standard output";
    out->seekable = false;
    return true;
}

// The file a channel's stem goes to: ".chNN" before a final ".wav", or after the name.
std::string StemPath(const std::string& output, int32_t channel) {
    char tag[16];
    std::snprintf(tag, sizeof tag, ".ch%02d", static_cast<int>(channel + 1));
    const std::string wav = ".wav";
    if (output.size() > wav.size() && output.compare(output.size() - wav.size(), wav.size(), wav) == 0)
        return output.substr(0, output.size() - wav.size()) + tag + wav;
    return output + tag;
}

// The channels muted for this render: the options', all but the solo ones, or all but the stem's.
uint32_t MutedChannels(const Options& o, int32_t stem) {
    if (stem >= 0) return ~(uint32_t{1} << stem);
    return o.solo != 0 ? (o.muted | ~o.solo) : o.muted;
}

// Renders the player's song to one output (a stem: that channel alone). 0, 1 or 2 as the exit status.
int RenderTo(const Options& o, xmsolo_player* player, const std::string& name, const std::string& output,
             int32_t stem, OutputFile* out) {
    xmsolo_song_info info;
    xmsolo_get_song_info(player, &info);
    // Choosing the effect set again starts the song from its beginning, with nothing of a stem before.
    xmsolo_set_effects(player, xmsolo_get_effects(player));
    const uint32_t muted = MutedChannels(o, stem);
    for (int32_t c = 0; c < info.channels; ++c) xmsolo_set_channel_muted(player, c, ((muted >> c) & 1u) != 0);
    if (o.startOrder > 0) xmsolo_seek_order(player, o.startOrder);

    const bool raw = output == "-";
    const int64_t fixedFrames = o.seconds >= 0 ? static_cast<int64_t>(std::llround(o.seconds * o.rate)) : -1;
    // --max-seconds bounds the search for the song's end; a fixed length is rendered in full.
    const int64_t capFrames =
        fixedFrames >= 0 ? fixedFrames : static_cast<int64_t>(std::llround(o.maxSeconds * o.rate));

    OutputRules rules;
    rules.replaceExisting = o.force;
    struct stat inputStat;
    if (o.input == "-" ? fstat(STDIN_FILENO, &inputStat) == 0 && S_ISREG(inputStat.st_mode)
                       : !o.input.empty() && stat(o.input.c_str(), &inputStat) == 0)
        rules.inputs.push_back({inputStat.st_dev, inputStat.st_ino});
    if (raw ? !OpenStandardOutput(out) : !OutputOpen(out, output, rules)) {
        std::fprintf(stderr, "xmrender: %s: %s\n", output.c_str(), out->error.c_str());
        return 1;
    }
    bool writeFailed = !WriteStart(out, raw, o.rate, o.format);

    RenderRequest request{};
    request.loops = o.loops == 0 ? XMSOLO_LOOP_FOREVER : o.loops;
    request.fixedFrames = fixedFrames;
    request.capFrames = capFrames;
    request.format = o.format;
    request.progress = !o.quiet && !o.noProgress && isatty(STDERR_FILENO);
    request.measure = !o.quiet;
    request.write = WriteToOutput;
    request.context = out;
    const RenderResult result = writeFailed ? RenderResult{} : RenderSong(player, request);
    writeFailed = writeFailed || result.writeFailed;
    const int64_t written = result.frames;

    if (raw) {
        if (writeFailed) {
            std::fprintf(stderr, "xmrender: standard output: %s\n", out->error.c_str());
            return 1;
        }
    } else if (!WriteEnd(out, raw, o.rate, o.format, written) || !OutputCommit(out)) {
        std::fprintf(stderr, "xmrender: %s: %s\n", output.c_str(), out->error.c_str());
        OutputAbort(out);
        return 1;
    }

    if (!o.quiet) {
        const double duration = static_cast<double>(written) / o.rate;
        const double speed = result.cpuSeconds > 0 ? duration / result.cpuSeconds : 0.0;
        char peakText[32];
        if (result.peak == 0)
            std::snprintf(peakText, sizeof peakText, "-inf");
        else
            std::snprintf(peakText, sizeof peakText, "%.2f", 20.0 * std::log10(result.peak / 32768.0));
        char stemText[32] = "";
        if (stem >= 0) std::snprintf(stemText, sizeof stemText, " channel %d", static_cast<int>(stem + 1));
        std::fprintf(stderr, "%s%s: %.3f s, %" PRId64 " frames, %.0fx real time, peak %s dBFS, %" PRId64 " at full scale%s\n",
                     name.c_str(), stemText, duration, written, speed, peakText, result.clipped,
                     (fixedFrames < 0 && !result.songEnded) ? " (no end found: stopped at --max-seconds)" : "");
    }
    return 0;
}

int Render(const Options& o, OutputFile* out) {
    InputBytes input;
    const std::string name = o.input.empty() ? "(embedded song)" : o.input == "-" ? "(standard input)" : o.input;
    const uint8_t* image = moduleImage;
    size_t imageSize = moduleImageSize;
    if (!o.input.empty()) {
        std::string error;
        if (!ReadInput(o.input, MAX_INPUT_BYTES, input, error)) {
            std::fprintf(stderr, "xmrender: %s: %s\n", name.c_str(), error.c_str());
            return 1;
        }
        image = input.data();
        imageSize = input.size();
    }
    // The song's samples (8-bit ones take twice their stored size), then the player and the buffers.
    const std::unique_ptr<void, void (*)(void*)> heapHead(PrepareHeapForRender(2 * imageSize + RENDER_HEAP_BYTES),
                                                          std::free);
    xmsolo_error error = XMSOLO_OK;
    xmsolo_player* player = xmsolo_open_memory(image, imageSize, o.rate, &error);
    if (player == nullptr) {
        if (error == XMSOLO_ERROR_NO_MEMORY) throw std::bad_alloc();
        std::fprintf(stderr, "xmrender: %s: %s\n", name.c_str(), xmsolo_error_text(error));
        return 1;
    }
    input.Release();
    // The embedded song is the classic player's and sounds as it does unless asked otherwise.
    if (o.effects == "full") {
        xmsolo_set_effects(player, XMSOLO_EFFECTS_FULL);
    } else if (o.effects == "classic" || o.input.empty()) {
        xmsolo_set_effects(player, XMSOLO_EFFECTS_CLASSIC);
    }
    // The song is the player's from here on; it goes with every way out of this function.
    struct Closer {
        xmsolo_player* player;
        ~Closer() { xmsolo_close(player); }
    } closer{player};
    if (!ApplyRenderSettings(player, o.settings)) {
        std::fprintf(stderr, "xmrender: the library refused a render setting\n");
        return 1;
    }

    const int64_t fixedFrames = o.seconds >= 0 ? static_cast<int64_t>(std::llround(o.seconds * o.rate)) : -1;
    if (o.output != "-" && fixedFrames * BytesPerFrame(o.format) > WAV_MAX_DATA_BYTES) {
        std::fprintf(stderr, "xmrender: --seconds %g is longer than a WAV file can hold; use -o - for raw samples\n",
                     o.seconds);
        return EXIT_USAGE;
    }
    xmsolo_song_info info;
    xmsolo_get_song_info(player, &info);
    if (o.startOrder >= info.song_length) {
        std::fprintf(stderr, "xmrender: %s: --start-order %d is past the song's last order (%d)\n", name.c_str(),
                     o.startOrder, static_cast<int>(info.song_length - 1));
        return EXIT_USAGE;
    }
    if (!o.stems) return RenderTo(o, player, name, o.output, -1, out);
    int worst = 0;
    for (int32_t channel = 0; channel < info.channels; ++channel) {
        const int status = RenderTo(o, player, name, StemPath(o.output, channel), channel, out);
        worst = status > worst ? status : worst;
    }
    return worst;
}

int RenderGuarded(const Options& o) {
    OutputFile output;
    try {
        return Render(o, &output);
    } catch (const std::bad_alloc&) {
        // Any allocation may fail on a huge input or a small machine: a clean message and no partial file.
        if (output.fd >= 0 && output.fd != STDOUT_FILENO) OutputAbort(&output);
        std::fprintf(stderr, "xmrender: out of memory\n");
        return 1;
    }
}

#ifdef __EMSCRIPTEN__
// Node gives a program no processes of its own: there the files render one after another.
pid_t StartJob() { return -1; }
int WaitJob(int*) { return -1; }
#else
pid_t StartJob() { return fork(); }
int WaitJob(int* status) { return wait(status); }
#endif

// Several files, each to FILE.xm.wav, up to jobs at once (each in a process of its own, with its own
// output and signal handling); the worst exit status is the program's.
int RenderSeveral(const Options& o) {
    int jobs = o.jobs;
    if (jobs <= 0) {
        const long processors = sysconf(_SC_NPROCESSORS_ONLN);
        jobs = processors > 0 ? static_cast<int>(processors) : 1;
    }
    int worst = 0;
    size_t next = 0;
    int running = 0;
    while (next < o.inputs.size() || running > 0) {
        while (running < jobs && next < o.inputs.size()) {
            Options one = o;
            one.input = o.inputs[next++];
            one.inputs.clear();
            one.output = DefaultOutputPath(one.input);
            one.noProgress = true;
            std::fflush(nullptr);
            const pid_t child = jobs > 1 ? StartJob() : -1;
            if (child == 0) _exit(RenderGuarded(one));
            if (child < 0) {
                // One at a time (or no process to spare): here.
                const int status = RenderGuarded(one);
                worst = status > worst ? status : worst;
                continue;
            }
            ++running;
        }
        if (running == 0) continue;
        int status = 0;
        if (WaitJob(&status) < 0) break;
        --running;
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        worst = code > worst ? code : worst;
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    const ParsedCommandLine command = ParseCommandLine(argc, argv);
    if (!command.run) return command.exitCode;
    if (command.options.inputs.size() > 1) return RenderSeveral(command.options);
    return RenderGuarded(command.options);
}
