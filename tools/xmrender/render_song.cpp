#include "tools/xmrender/render_song.h"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Frames per call and per write (64 KiB); any split gives the same bytes. A write costs about as much
// whatever its size up to there, and on a virtual machine a minute of 16 KiB writes took a tenth of the
// whole render.
constexpr size_t CHUNK_FRAMES = 16384;
constexpr int64_t PROGRESS_EVERY_FRAMES = 1 << 18;

void ShowProgress(const xmsolo_player* player, int64_t frames, int32_t rate) {
    xmsolo_song_info info;
    xmsolo_position at;
    xmsolo_get_song_info(player, &info);
    xmsolo_get_position(player, &at);
    const int width = 30;
    const int filled = info.song_length > 0 ? static_cast<int>(int64_t{width} * (at.order + 1) / info.song_length) : 0;
    const int64_t seconds = frames / rate;
    std::fprintf(stderr, "\r[%-*.*s] order %3d/%-3d %3" PRId64 ":%02" PRId64, width, filled,
                 "##############################", at.order, info.song_length, seconds / 60, seconds % 60);
    std::fflush(stderr);
}

constexpr size_t MEASURE_GROUP = 64;  // samples per group of fixed length, which the compiler vectorises

// Branch-free, so that a group of fixed length runs as vector code.
inline void MeasureGroup(const int16_t* samples, size_t count, int& peak, int64_t& clipped) {
    for (size_t k = 0; k < count; ++k) {
        const int sample = samples[k];
        // A sample on the rails was clipped, or lies exactly at full scale.
        clipped += (sample == INT16_MAX) | (sample == INT16_MIN);
        const int magnitude = sample < 0 ? -sample : sample;
        peak = magnitude > peak ? magnitude : peak;
    }
}

void Measure(const int16_t* samples, size_t count, RenderResult& result) {
    size_t k = 0;
    for (; k + MEASURE_GROUP <= count; k += MEASURE_GROUP)
        MeasureGroup(samples + k, MEASURE_GROUP, result.peak, result.clipped);
    MeasureGroup(samples + k, count - k, result.peak, result.clipped);
}

constexpr float S24_SCALE = 256.0f;           // from the 16-bit full scale to the 24-bit one
constexpr float S24_HIGH = 8388607.0f;
constexpr float S24_LOW = -8388608.0f;
constexpr float S16_FULL = 32768.0f;

// Float frames (1.0 = the 16-bit full scale) as little-endian 24-bit or float samples; the peak and the
// samples at full scale measured as a 16-bit render would count them.
void Encode(const float* values, size_t count, SampleFormat format, uint8_t* out, RenderResult& result, bool measure) {
    for (size_t k = 0; k < count; ++k) {
        const float x = values[k] * S16_FULL;
        if (measure) {
            const float magnitude = x < 0 ? -x : x;
            const int peak = magnitude >= S16_FULL ? INT16_MAX + 1 : static_cast<int>(magnitude);
            result.peak = peak > result.peak ? peak : result.peak;
            result.clipped += (x >= INT16_MAX) | (x <= INT16_MIN);
        }
        if (format == FORMAT_S24) {
            float v = x * S24_SCALE;
            v = v > S24_HIGH ? S24_HIGH : (v < S24_LOW ? S24_LOW : v);
            const auto sample = static_cast<int32_t>(std::nearbyint(v));  // ties to even, as 16-bit
            for (int b = 0; b < 3; ++b) *out++ = static_cast<uint8_t>(static_cast<uint32_t>(sample) >> (8 * b));
        } else {
            const float v = values[k];
            uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (int b = 0; b < 4; ++b) *out++ = static_cast<uint8_t>(bits >> (8 * b));
        }
    }
}

}  // namespace

RenderResult RenderSong(xmsolo_player* player, const RenderRequest& request) {
    RenderResult result{};
    xmsolo_song_info info;
    xmsolo_get_song_info(player, &info);
    xmsolo_set_loops(player, request.fixedFrames >= 0 ? XMSOLO_LOOP_FOREVER : request.loops);
    int64_t limit = request.fixedFrames >= 0 ? request.fixedFrames : request.capFrames;
    if (limit > request.capFrames) limit = request.capFrames;

    // Left as they come: every sample is rendered before it is read.
    const std::unique_ptr<int16_t[]> frames(new int16_t[CHUNK_FRAMES * 2]);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    std::vector<uint8_t> le(CHUNK_FRAMES * 4);
#endif
    std::vector<float> floats(request.format == FORMAT_S16 ? 0 : CHUNK_FRAMES * 2);
    std::vector<uint8_t> encoded(request.format == FORMAT_S16 ? 0 : CHUNK_FRAMES * 2 * 4);
    const std::clock_t cpuStart = std::clock();
    int64_t nextProgress = PROGRESS_EVERY_FRAMES;
    while (result.frames < limit) {
        const int64_t wanted = limit - result.frames;
        const size_t ask = wanted < static_cast<int64_t>(CHUNK_FRAMES) ? static_cast<size_t>(wanted) : CHUNK_FRAMES;
        if (request.format != FORMAT_S16) {
            // Wider formats come from the float render, the same signal before 16-bit rounding.
            const size_t got = xmsolo_render_f32(player, floats.data(), ask);
            Encode(floats.data(), got * 2, request.format, encoded.data(), result, request.measure);
            const size_t bytes = got * 2 * static_cast<size_t>(SampleBytes(request.format));
            if (request.write != nullptr && got > 0 && !request.write(request.context, encoded.data(), bytes)) {
                result.writeFailed = true;
                break;
            }
            result.frames += static_cast<int64_t>(got);
            if (request.progress && result.frames >= nextProgress) {
                ShowProgress(player, result.frames, info.rate);
                nextProgress += PROGRESS_EVERY_FRAMES;
            }
            if (got < ask) break;
            continue;
        }
        const size_t got = xmsolo_render_s16(player, frames.get(), ask);
        if (request.measure) Measure(frames.get(), got * 2, result);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(frames.get());
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
        // Samples go out little-endian whatever the host's byte order.
        for (size_t k = 0; k < got * 2; ++k) {
            le[2 * k] = static_cast<uint8_t>(frames[k] & 0xff);
            le[2 * k + 1] = static_cast<uint8_t>((frames[k] >> 8) & 0xff);
        }
        bytes = le.data();
#endif
        if (request.write != nullptr && got > 0 && !request.write(request.context, bytes, got * 4)) {
            result.writeFailed = true;
            break;
        }
        result.frames += static_cast<int64_t>(got);
        if (request.progress && result.frames >= nextProgress) {
            ShowProgress(player, result.frames, info.rate);
            nextProgress += PROGRESS_EVERY_FRAMES;
        }
        if (got < ask) break;
    }
    result.songEnded = xmsolo_ended(player) != 0;
    result.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (request.progress) std::fprintf(stderr, "\r%60s\r", "");
    return result;
}
