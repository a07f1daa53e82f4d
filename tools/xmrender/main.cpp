// xmrender: renders an XM module offline through the library, in the same blocks the player renders,
// with no device and no thread, so its samples are what the device would get.
#include <sys/stat.h>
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
constexpr int64_t BYTES_PER_FRAME = 4;
// Sizes a WAV header carries while the length is not known yet (a stream that cannot seek back):
// readers take the data up to the end of the stream.
constexpr uint32_t WAV_UNKNOWN_SIZE = 0xFFFFFFFF;
constexpr int64_t WAV_MAX_DATA_BYTES = int64_t{0xFFFFFFFF} - WAV_RIFF_OVERHEAD;
// The player record, its block buffers and tick marks, and the write buffer: well below this.
constexpr size_t RENDER_HEAP_BYTES = size_t{256} << 10;

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void WavHeader(uint8_t* h, int32_t rate, uint32_t riffBytes, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    PutLe32(h + 4, riffBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    h[20] = 1, h[21] = 0;  // PCM
    h[22] = 2, h[23] = 0;  // stereo
    PutLe32(h + 24, static_cast<uint32_t>(rate));
    PutLe32(h + 28, static_cast<uint32_t>(rate) * BYTES_PER_FRAME);
    h[32] = 4, h[33] = 0;
    h[34] = 16, h[35] = 0;
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, dataBytes);
}

bool WriteToOutput(void* context, const uint8_t* bytes, size_t count) {
    return OutputWrite(static_cast<OutputFile*>(context), bytes, count);
}

bool WriteStart(OutputFile* out, bool raw, int32_t rate) {
    if (raw) return true;
    // Final sizes replace these once known where the target can seek; a FIFO or a terminal keeps them.
    uint8_t header[WAV_HEADER_SIZE];
    WavHeader(header, rate, WAV_UNKNOWN_SIZE, WAV_UNKNOWN_SIZE);
    return OutputWrite(out, header, sizeof header);
}

bool WriteEnd(OutputFile* out, bool raw, int32_t rate, int64_t frames) {
    if (raw || !out->seekable) return true;
    if (frames * BYTES_PER_FRAME > WAV_MAX_DATA_BYTES) {
        out->error = "longer than a WAV file can hold";
        out->failed = true;
        return false;
    }
    const auto dataBytes = static_cast<uint32_t>(frames * BYTES_PER_FRAME);
    uint8_t header[WAV_HEADER_SIZE];
    WavHeader(header, rate, WAV_RIFF_OVERHEAD + dataBytes, dataBytes);
    return OutputWriteAt(out, 0, header, sizeof header);
}

bool OpenStandardOutput(OutputFile* out) {
    *out = OutputFile{};
    out->fd = STDOUT_FILENO;
    out->path = "standard output";
    out->seekable = false;
    return true;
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

    const bool raw = o.output == "-";
    const int64_t fixedFrames = o.seconds >= 0 ? static_cast<int64_t>(std::llround(o.seconds * o.rate)) : -1;
    if (!raw && fixedFrames * BYTES_PER_FRAME > WAV_MAX_DATA_BYTES) {
        std::fprintf(stderr, "xmrender: --seconds %g is longer than a WAV file can hold; use -o - for raw samples\n",
                     o.seconds);
        return EXIT_USAGE;
    }

    // --max-seconds bounds the search for the song's end; a fixed length is rendered in full.
    const int64_t capFrames =
        fixedFrames >= 0 ? fixedFrames : static_cast<int64_t>(std::llround(o.maxSeconds * o.rate));

    OutputRules rules;
    rules.replaceExisting = o.force;
    FileIdentity inputIdentity{};
    struct stat inputStat;
    if (o.input == "-" ? fstat(STDIN_FILENO, &inputStat) == 0 && S_ISREG(inputStat.st_mode)
                       : !o.input.empty() && stat(o.input.c_str(), &inputStat) == 0) {
        inputIdentity = {inputStat.st_dev, inputStat.st_ino};
        rules.inputs.push_back(inputIdentity);
    }
    if (raw ? !OpenStandardOutput(out) : !OutputOpen(out, o.output, rules)) {
        std::fprintf(stderr, "xmrender: %s: %s\n", o.output.c_str(), out->error.c_str());
        return 1;
    }
    bool writeFailed = !WriteStart(out, raw, o.rate);

    RenderRequest request{};
    request.loops = o.loops;
    request.fixedFrames = fixedFrames;
    request.capFrames = capFrames;
    request.progress = !o.quiet && isatty(STDERR_FILENO);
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
    } else if (!WriteEnd(out, raw, o.rate, written) || !OutputCommit(out)) {
        std::fprintf(stderr, "xmrender: %s: %s\n", o.output.c_str(), out->error.c_str());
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
        std::fprintf(stderr, "%s: %.3f s, %" PRId64 " frames, %.0fx real time, peak %s dBFS, %" PRId64 " at full scale%s\n",
                     name.c_str(), duration, written, speed, peakText, result.clipped,
                     (fixedFrames < 0 && !result.songEnded) ? " (no end found: stopped at --max-seconds)" : "");
    }

    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const ParsedCommandLine command = ParseCommandLine(argc, argv);
    if (!command.run) return command.exitCode;
    OutputFile output;
    try {
        return Render(command.options, &output);
    } catch (const std::bad_alloc&) {
        // Any allocation may fail on a huge input or a small machine: a clean message and no partial file.
        if (output.fd >= 0 && output.fd != STDOUT_FILENO) OutputAbort(&output);
        std::fprintf(stderr, "xmrender: out of memory\n");
        return 1;
    }
}
