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
#include <string>
#include <vector>

#include "host/memfile.h"
#include "loader/loader.h"
#include "mixer/render.h"
#include "mixer/settings.h"
#include "mixer/voice.h"
#include "replay/replay.h"
#include "tools/support/byte_stream.h"

namespace {

const char* const USAGE =
    "usage: xmrender [-o PATH|-] [--loops N | --seconds S] [--max-seconds S] [--quiet] [FILE.xm]";

struct Options {
    std::string input;   // empty: the embedded song
    std::string output;  // empty: render only; "-": raw PCM to standard output
    int loops = 1;
    double seconds = -1.0;
    double maxSeconds = 3600.0;
    bool quiet = false;
};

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

bool ParseNumber(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

int UsageError(const char* message) {
    if (message != nullptr) std::fprintf(stderr, "xmrender: %s\n", message);
    std::fprintf(stderr, "%s\n", USAGE);
    return 2;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// The loader only says yes or no; this names the most likely reason for a no.
const char* RefusalReason(const std::vector<uint8_t>& b) {
    static const char signature[] = "Extended Module: ";
    if (b.size() < 17 || std::memcmp(b.data(), signature, 17) != 0) return "not an XM module";
    if (b.size() < 80) return "truncated";
    if (Le16(b, 68) > 32) return "unsupported: more than 32 channels";
    if (b.size() < 336) return "truncated";
    return "truncated or damaged XM module";
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void WavHeader(uint8_t* h, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    PutLe32(h + 4, 36 + dataBytes);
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

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        double number = 0.0;
        if (a == "--help" || a == "-h") {
            std::printf("%s\n", USAGE);
            std::printf(
                "Renders one pass of the song (or the embedded song) at 44100 Hz, 16-bit stereo.\n"
                "  -o PATH         write a WAV file; '-o -' writes raw s16le stereo to standard output\n"
                "  --loops N       render N passes of the song\n"
                "  --seconds S     render exactly S seconds instead\n"
                "  --max-seconds S stop songs that never end after S seconds (default 3600)\n"
                "  --quiet         no progress bar\n");
            return 0;
        } else if (a == "-o") {
            const char* v = value("-o");
            if (v == nullptr) return UsageError("-o needs a path");
            o.output = v;
        } else if (a == "--loops") {
            const char* v = value("--loops");
            if (v == nullptr || !ParseNumber(v, number) || number < 1 || number != std::floor(number) || number > 1e6)
                return UsageError("--loops needs a whole number of at least 1");
            o.loops = static_cast<int>(number);
        } else if (a == "--seconds") {
            const char* v = value("--seconds");
            if (v == nullptr || !ParseNumber(v, number) || number < 0 || number > 1e7)
                return UsageError("--seconds needs a number of seconds");
            o.seconds = number;
        } else if (a == "--max-seconds") {
            const char* v = value("--max-seconds");
            if (v == nullptr || !ParseNumber(v, number) || number <= 0 || number > 1e7)
                return UsageError("--max-seconds needs a positive number of seconds");
            o.maxSeconds = number;
        } else if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return UsageError(("unknown option " + a).c_str());
        } else if (o.input.empty()) {
            o.input = a;
        } else {
            return UsageError("only one input file");
        }
    }

    std::vector<uint8_t> bytes;
    const std::string name = o.input.empty() ? "(embedded song)" : o.input;
    if (o.input.empty()) {
        bytes.assign(moduleImage, moduleImage + moduleImageSize);
    } else if (!ReadFile(o.input, bytes)) {
        std::fprintf(stderr, "xmrender: %s: cannot open: %s\n", name.c_str(), std::strerror(errno));
        return 1;
    }
    Module* module = LoadModuleFromBytes(bytes);
    if (module == nullptr) {
        std::fprintf(stderr, "xmrender: %s: %s\n", name.c_str(), RefusalReason(bytes));
        return 1;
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

    const int64_t capFrames = static_cast<int64_t>(std::llround(o.maxSeconds * mixRate));
    const int64_t fixedFrames = o.seconds >= 0 ? static_cast<int64_t>(std::llround(o.seconds * mixRate)) : -1;

    FILE* out = nullptr;
    std::string tempPath;
    if (o.output == "-") {
        out = stdout;
    } else if (!o.output.empty()) {
        tempPath = o.output + ".partial";
        out = std::fopen(tempPath.c_str(), "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "xmrender: %s: cannot write: %s\n", o.output.c_str(), std::strerror(errno));
            return 1;
        }
        uint8_t header[44] = {};
        std::fwrite(header, 1, sizeof header, out);
    }

    const bool progress = !o.quiet && isatty(STDERR_FILENO);
    int64_t written = 0;  // frames
    int64_t clipped = 0;
    int peak = 0;
    bool writeFailed = false;
    const std::clock_t cpuStart = std::clock();
    int64_t blocks = 0;
    for (;;) {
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
        if (out != nullptr && take > 0) {
            // Samples go out little-endian whatever the host's byte order.
            std::vector<uint8_t> le(static_cast<size_t>(take) * 4);
            for (int64_t k = 0; k < take * 2; ++k) {
                le[2 * k] = static_cast<uint8_t>(pcm[k] & 0xff);
                le[2 * k + 1] = static_cast<uint8_t>((pcm[k] >> 8) & 0xff);
            }
            if (std::fwrite(le.data(), 1, le.size(), out) != le.size()) writeFailed = true;
        }
        written += take;
        if (progress && blocks % 64 == 0) ShowProgress(module, written);
        if (written >= limit || writeFailed) break;
    }
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (progress) std::fprintf(stderr, "\r%60s\r", "");

    if (out != nullptr && out != stdout) {
        if (!writeFailed && written * 4 <= 0xFFFFFFFFll - 36) {
            uint8_t header[44];
            WavHeader(header, static_cast<uint32_t>(written * 4));
            writeFailed = std::fseek(out, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, out) != 44;
        } else {
            writeFailed = true;
        }
        writeFailed = (std::fclose(out) != 0) || writeFailed;
        if (writeFailed || std::rename(tempPath.c_str(), o.output.c_str()) != 0) {
            std::remove(tempPath.c_str());
            std::fprintf(stderr, "xmrender: %s: cannot write\n", o.output.c_str());
            return 1;
        }
    } else if (out == stdout) {
        if (std::fflush(stdout) != 0 || writeFailed) {
            std::fprintf(stderr, "xmrender: standard output: cannot write\n");
            return 1;
        }
    }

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

    FreeMixArea();
    FreeOutputBuffer();
    FreeBlockInfo();
    currentModule = nullptr;
    ModuleFree(module);
    return 0;
}
