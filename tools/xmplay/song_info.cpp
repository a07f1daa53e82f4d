#include "tools/xmplay/song_info.h"

#include <vector>

namespace {

// A song with no end found after this long is reported without a duration.
constexpr int64_t MAX_SCAN_SECONDS = 3600;
constexpr size_t SCAN_FRAMES = 4096;

}  // namespace

int64_t SongPassFrames(const char* path, int32_t rate) {
    xmsolo_player* scan = xmsolo_open_file(path, rate, nullptr);
    if (scan == nullptr) return -1;
    std::vector<int16_t> scratch(SCAN_FRAMES * 2);
    int64_t frames = 0;
    while (frames < MAX_SCAN_SECONDS * rate) {
        const size_t got = xmsolo_render_s16(scan, scratch.data(), SCAN_FRAMES);
        frames += static_cast<int64_t>(got);
        if (got < SCAN_FRAMES) break;
    }
    const bool ended = xmsolo_ended(scan) != 0;
    xmsolo_close(scan);
    return ended ? frames : -1;
}

void PrintSongInfo(std::FILE* out, const char* path, const xmsolo_player* player) {
    xmsolo_song_info info{};
    xmsolo_get_song_info(player, &info);
    std::fprintf(out, "File:        %s\n", path);
    std::fprintf(out, "Name:        %s\n", info.name);
    std::fprintf(out, "Channels:    %d\n", info.channels);
    std::fprintf(out, "Orders:      %d (restart at %d)\n", info.song_length, info.restart_position);
    std::fprintf(out, "Patterns:    %d\n", info.patterns);
    std::fprintf(out, "Speed/BPM:   %d/%d\n", info.default_speed, info.default_bpm);
    std::fprintf(out, "Frequencies: %s\n", info.linear_frequencies ? "linear" : "Amiga");
    const int64_t frames = SongPassFrames(path, info.rate);
    if (frames < 0) {
        std::fprintf(out, "Duration:    no end within %lld s\n", static_cast<long long>(MAX_SCAN_SECONDS));
    } else {
        const int64_t ms = frames * 1000 / info.rate;
        std::fprintf(out, "Duration:    %lld:%02lld.%03lld\n", static_cast<long long>(ms / 60000),
                     static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    }
    std::fprintf(out, "Instruments: %d\n", info.instruments);
    for (int32_t i = 0; i < info.instruments; ++i) {
        const char* name = xmsolo_instrument_name(player, i);
        std::fprintf(out, "  %3d %s\n", i + 1, name == nullptr ? "" : name);
    }
}
