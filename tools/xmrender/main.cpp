// xmrender: renders an XM module offline through the library, in the same blocks the player renders,
// with no device and no thread, so its samples are what the device would get.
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
#include "include/xmsolo/xmsolo.h"
#include "tools/xmrender/render_song.h"

namespace {

constexpr int32_t RATE = XMSOLO_DEFAULT_RATE;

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
    PutLe32(h + 24, static_cast<uint32_t>(RATE));
    PutLe32(h + 28, static_cast<uint32_t>(RATE) * 4);
    h[32] = 4, h[33] = 0;
    h[34] = 16, h[35] = 0;
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, dataBytes);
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
    xmsolo_error error = XMSOLO_OK;
    xmsolo_player* player = xmsolo_open_memory(bytes.data(), bytes.size(), RATE, &error);
    if (player == nullptr) {
        std::fprintf(stderr, "xmrender: %s: %s\n", name.c_str(), xmsolo_error_text(error));
        return 1;
    }

    RenderRequest request{};
    request.loops = o.loops;
    request.capFrames = static_cast<int64_t>(std::llround(o.maxSeconds * RATE));
    request.fixedFrames = o.seconds >= 0 ? static_cast<int64_t>(std::llround(o.seconds * RATE)) : -1;
    request.progress = !o.quiet && isatty(STDERR_FILENO);

    FILE* out = nullptr;
    std::string tempPath;
    if (o.output == "-") {
        out = stdout;
    } else if (!o.output.empty()) {
        tempPath = o.output + ".partial";
        out = std::fopen(tempPath.c_str(), "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "xmrender: %s: cannot write: %s\n", o.output.c_str(), std::strerror(errno));
            xmsolo_close(player);
            return 1;
        }
        uint8_t header[44] = {};
        std::fwrite(header, 1, sizeof header, out);
    }
    request.out = out;
    const RenderResult result = RenderSong(player, request);
    xmsolo_close(player);
    bool writeFailed = result.writeFailed;
    const int64_t written = result.frames;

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

    const double duration = static_cast<double>(written) / RATE;
    const double speed = result.cpuSeconds > 0 ? duration / result.cpuSeconds : 0.0;
    char peakText[32];
    if (result.peak == 0)
        std::snprintf(peakText, sizeof peakText, "-inf");
    else
        std::snprintf(peakText, sizeof peakText, "%.2f", 20.0 * std::log10(result.peak / 32768.0));
    std::fprintf(stderr, "%s: %.3f s, %" PRId64 " frames, %.0fx real time, peak %s dBFS, %" PRId64 " clipped%s\n",
                 name.c_str(), duration, written, speed, peakText, result.clipped,
                 (request.fixedFrames < 0 && !result.songEnded) ? " (no end found: stopped at --max-seconds)" : "");
    return 0;
}
