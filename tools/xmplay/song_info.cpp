/*
 * Describes a loaded song and measures one pass of it. SongPassFrames turns the library's duration
 * scan into a frame count, or -1 when the scan hit its cap. PrintSongInfo writes the song's header
 * fields and the file size. It then prints the duration as m:ss.mmm and the instruments with their
 * sample names.
 */
#include "tools/xmplay/song_info.h"

#include <sys/stat.h>

namespace {

// The library's scan stops after this long and gives this length for a song it found no end of.
constexpr int64_t MAX_SCAN_SECONDS = 3600;

}  // namespace

int64_t SongPassFrames(xmsolo_player* player) {
    xmsolo_song_info info{};
    if (xmsolo_get_song_info(player, &info) != XMSOLO_OK) return -1;
    const int64_t frames = xmsolo_get_duration_frames(player);
    // A result at or beyond the cap means the scan found no end. At 44100 Hz the cap is
    // 158,760,000 frames.
    return frames >= MAX_SCAN_SECONDS * info.rate ? -1 : frames;
}

void PrintSongInfo(std::FILE* out, const char* path, xmsolo_player* player) {
    xmsolo_song_info info{};
    xmsolo_get_song_info(player, &info);
    std::fprintf(out, "File:        %s\n", path);
    std::fprintf(out, "Name:        %s\n", info.name);
    std::fprintf(out, "Tracker:     %s\n", info.tracker != nullptr ? info.tracker : "");
    struct stat facts {};
    // The size line is omitted when stat fails.
    if (stat(path, &facts) == 0) std::fprintf(out, "Size:        %lld bytes\n", static_cast<long long>(facts.st_size));
    std::fprintf(out, "Channels:    %d\n", info.channels);
    std::fprintf(out, "Orders:      %d (restart at %d)\n", info.song_length, info.restart_position);
    std::fprintf(out, "Patterns:    %d\n", info.patterns);
    std::fprintf(out, "Speed/BPM:   %d/%d\n", info.default_speed, info.default_bpm);
    std::fprintf(out, "Frequencies: %s\n", info.linear_frequencies ? "linear" : "Amiga");
    const int64_t frames = SongPassFrames(player);
    if (frames < 0) {
        std::fprintf(out, "Duration:    no end within %lld s\n", static_cast<long long>(MAX_SCAN_SECONDS));
    } else {
        // 3,680,410 frames at 44100 Hz give 83,456 ms, printed "1:23.456".
        const int64_t ms = frames * 1000 / info.rate;
        std::fprintf(out, "Duration:    %lld:%02lld.%03lld\n", static_cast<long long>(ms / 60000),
                     static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    }
    // The instruments that have a name or samples, each with its samples' names: the slots a tracker
    // saves empty say nothing, and authors often write their message in the sample names.
    int32_t used = 0;
    // Counts with the same test the listing below uses to skip slots, so the total matches the
    // printed entries.
    for (int32_t i = 0; i < info.instruments; ++i) {
        const char* name = xmsolo_instrument_name(player, i);
        if ((name != nullptr && *name != '\0') || xmsolo_sample_count(player, i) > 0) ++used;
    }
    std::fprintf(out, "Instruments: %d (%d with a name or samples)\n", info.instruments, used);
    for (int32_t i = 0; i < info.instruments; ++i) {
        const char* name = xmsolo_instrument_name(player, i);
        const int32_t samples = xmsolo_sample_count(player, i);
        if ((name == nullptr || *name == '\0') && samples == 0) continue;
        // Instruments and samples are numbered from 1; a null name prints as empty.
        std::fprintf(out, "  %3d %s\n", i + 1, name == nullptr ? "" : name);
        for (int32_t j = 0; j < samples; ++j) {
            const char* sample = xmsolo_sample_name(player, i, j);
            std::fprintf(out, "        sample %d: %s\n", j + 1, sample == nullptr ? "" : sample);
        }
    }
}
