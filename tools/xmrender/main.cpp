// xmrender: renders an XM module offline, through the same voice reset, playback reset and block
// renderer the player uses, with no device and no thread, so its samples are what the device would get.
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "host/memfile.h"
#include "loader/loader.h"
#include "mixer/render.h"
#include "mixer/settings.h"
#include "mixer/voice.h"
#include "replay/replay.h"
#include "tools/support/byte_stream.h"
#include "tools/xmrender/input.h"
#include "tools/xmrender/options.h"
#include "tools/xmrender/output_file.h"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr size_t WAV_HEADER_SIZE = 44;
constexpr uint32_t WAV_RIFF_OVERHEAD = 36;  // RIFF size counts everything after its own field
constexpr int64_t BYTES_PER_FRAME = 4;
// Sizes a WAV header carries while the length is not known yet (a stream that cannot seek back):
// readers take the data up to the end of the stream.
constexpr uint32_t WAV_UNKNOWN_SIZE = 0xFFFFFFFF;
constexpr int64_t WAV_MAX_DATA_BYTES = int64_t{0xFFFFFFFF} - WAV_RIFF_OVERHEAD;

// Song-end detection: the tick handler is wrapped to note the frame of every row tick that moves the
// song back to a lower or equal order position.
int64_t wrapsSeen = 0;
int64_t wrapsWanted = 1;
int64_t endFrame = -1;

void WatchingTick(Module* module) {
    if (module->tick == 0 && module->nextOrder >= 0 && module->nextOrder <= module->order && endFrame < 0) {
        if (++wrapsSeen == wrapsWanted) endFrame = module->renderedFrames;
    }
    SequencerTick(module);
}

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// The loader only says yes or no; this names the most likely reason for a no.
const char* RefusalReason(const std::vector<uint8_t>& b) {
    if (b.size() < XM_SIGNATURE_LENGTH || std::memcmp(b.data(), XM_SIGNATURE, XM_SIGNATURE_LENGTH) != 0)
        return "not an XM module";
    if (b.size() < 80) return "truncated";
    if (Le16(b, 68) > 32) return "unsupported: more than 32 channels";
    if (b.size() < 336) return "truncated";
    return "truncated or damaged XM module";
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void WavHeader(uint8_t* h, uint32_t riffBytes, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    PutLe32(h + 4, riffBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    h[20] = 1, h[21] = 0;  // PCM
    h[22] = 2, h[23] = 0;  // stereo
    PutLe32(h + 24, static_cast<uint32_t>(mixRate));
    PutLe32(h + 28, static_cast<uint32_t>(mixRate) * 4);
    h[32] = 4, h[33] = 0;
    h[34] = 16, h[35] = 0;
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, dataBytes);
}

void ShowProgress(const Module* m, int64_t frames) {
    const int width = 30;
    const int filled = m->songLength > 0 ? static_cast<int>(int64_t{width} * (m->order + 1) / m->songLength) : 0;
    const int64_t seconds = frames / mixRate;
    std::fprintf(stderr, "\r[%-*.*s] order %3d/%-3d %3" PRId64 ":%02" PRId64, width, filled,
                 "##############################", m->order, m->songLength, seconds / 60, seconds % 60);
    std::fflush(stderr);
}

bool WriteStart(OutputFile* out, bool raw) {
    if (raw) return true;
    // Final sizes replace these once known where the target can seek; a FIFO or a terminal keeps them.
    uint8_t header[WAV_HEADER_SIZE];
    WavHeader(header, WAV_UNKNOWN_SIZE, WAV_UNKNOWN_SIZE);
    return OutputWrite(out, header, sizeof header);
}

bool WriteEnd(OutputFile* out, bool raw, int64_t frames) {
    if (raw || !out->seekable) return true;
    if (frames * BYTES_PER_FRAME > WAV_MAX_DATA_BYTES) {
        out->error = "longer than a WAV file can hold";
        out->failed = true;
        return false;
    }
    const auto dataBytes = static_cast<uint32_t>(frames * BYTES_PER_FRAME);
    uint8_t header[WAV_HEADER_SIZE];
    WavHeader(header, WAV_RIFF_OVERHEAD + dataBytes, dataBytes);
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
    std::vector<uint8_t> bytes;
    const std::string name = o.input.empty() ? "(embedded song)" : o.input == "-" ? "(standard input)" : o.input;
    if (o.input.empty()) {
        bytes.assign(moduleImage, moduleImage + moduleImageSize);
    } else {
        std::string error;
        if (!ReadInput(o.input, MAX_INPUT_BYTES, bytes, error)) {
            std::fprintf(stderr, "xmrender: %s: %s\n", name.c_str(), error.c_str());
            return 1;
        }
    }
    Module* module = LoadModuleFromBytes(bytes);
    if (module == nullptr) {
        std::fprintf(stderr, "xmrender: %s: %s\n", name.c_str(), RefusalReason(bytes));
        return 1;
    }
    bytes = std::vector<uint8_t>();

    const bool raw = o.output == "-";
    const int64_t fixedFrames = o.seconds >= 0 ? static_cast<int64_t>(std::llround(o.seconds * mixRate)) : -1;
    if (!raw && fixedFrames * BYTES_PER_FRAME > WAV_MAX_DATA_BYTES) {
        std::fprintf(stderr, "xmrender: --seconds %g is longer than a WAV file can hold; use -o - for raw samples\n",
                     o.seconds);
        ModuleFree(module);
        return EXIT_USAGE;
    }

    // The player's own start of playback, without the device.
    DeriveMixSettings();
    ResetVoices();
    ResetPlayback(module);
    currentModule = module;
    if (!AllocateBlockInfo() || !AllocateOutputBuffer() || !AllocateMixArea()) {
        std::fprintf(stderr, "xmrender: out of memory\n");
        return 1;
    }
    wrapsWanted = o.loops;
    module->tickHandler = WatchingTick;

    // --max-seconds bounds the search for the song's end; a fixed length is rendered in full.
    const int64_t capFrames =
        fixedFrames >= 0 ? fixedFrames : static_cast<int64_t>(std::llround(o.maxSeconds * mixRate));

    if (raw ? !OpenStandardOutput(out) : !OutputOpen(out, o.output)) {
        std::fprintf(stderr, "xmrender: %s: %s\n", o.output.c_str(), out->error.c_str());
        return 1;
    }
    bool writeFailed = !WriteStart(out, raw);

    const bool progress = !o.quiet && isatty(STDERR_FILENO);
    int64_t written = 0;  // frames
    int64_t clipped = 0;
    int peak = 0;
    const std::clock_t cpuStart = std::clock();
    int64_t blocks = 0;
    for (; !writeFailed;) {
        const int32_t block = fillBlock.load();
        RenderBlock();
        ++blocks;
        int64_t limit = fixedFrames >= 0 ? fixedFrames : (endFrame >= 0 ? endFrame : capFrames);
        if (limit > capFrames) limit = capFrames;
        int64_t take = limit - written;
        if (take > blockLength) take = blockLength;
        if (take < 0) take = 0;
        const int16_t* pcm = outputBuffer + static_cast<size_t>(block) * blockLength * 2;
        const float* mix = mixBuffer + static_cast<size_t>(block) * blockLength * 2;
        for (int64_t k = 0; k < take * 2; ++k) {
            const int magnitude = pcm[k] < 0 ? -pcm[k] : pcm[k];
            if (magnitude > peak) peak = magnitude;
            if (mix[k] >= 32767.5f || mix[k] <= -32768.5f) ++clipped;
        }
        if (take > 0) {
            // Samples go out little-endian whatever the host's byte order.
            std::vector<uint8_t> le(static_cast<size_t>(take) * 4);
            for (int64_t k = 0; k < take * 2; ++k) {
                le[2 * k] = static_cast<uint8_t>(pcm[k] & 0xff);
                le[2 * k + 1] = static_cast<uint8_t>((pcm[k] >> 8) & 0xff);
            }
            if (!OutputWrite(out, le.data(), le.size())) writeFailed = true;
        }
        written += take;
        if (progress && blocks % 64 == 0) ShowProgress(module, written);
        if (written >= limit) break;
    }
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (progress) std::fprintf(stderr, "\r%60s\r", "");

    if (raw) {
        if (writeFailed) {
            std::fprintf(stderr, "xmrender: standard output: %s\n", out->error.c_str());
            return 1;
        }
    } else if (!WriteEnd(out, raw, written) || !OutputCommit(out)) {
        std::fprintf(stderr, "xmrender: %s: %s\n", o.output.c_str(), out->error.c_str());
        OutputAbort(out);
        return 1;
    }

    if (!o.quiet) {
        const double duration = static_cast<double>(written) / mixRate;
        const double speed = cpuSeconds > 0 ? duration / cpuSeconds : 0.0;
        char peakText[32];
        if (peak == 0)
            std::snprintf(peakText, sizeof peakText, "-inf");
        else
            std::snprintf(peakText, sizeof peakText, "%.2f", 20.0 * std::log10(peak / 32768.0));
        std::fprintf(stderr, "%s: %.3f s, %" PRId64 " frames, %.0fx real time, peak %s dBFS, %" PRId64 " clipped%s\n",
                     name.c_str(), duration, written, speed, peakText, clipped,
                     (fixedFrames < 0 && endFrame < 0) ? " (no end found: stopped at --max-seconds)" : "");
    }

    FreeMixArea();
    FreeOutputBuffer();
    FreeBlockInfo();
    currentModule = nullptr;
    ModuleFree(module);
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
