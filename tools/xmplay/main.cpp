// xmplay: plays XM files given on the command line through the sound device, or describes them with
// --info.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <string>

#include "include/xmsolo/xmsolo.h"
#include "tools/xmplay/keys.h"
#include "tools/xmplay/options.h"
#include "tools/xmplay/song_info.h"
#include "tools/xmplay/status_line.h"
#include "tools/xmplay/stream_playback.h"

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int32_t STATUS_INTERVAL_MS = 250;
// A key or a quit signal ends the wait at once; otherwise the program wakes only to redraw the line.
constexpr int32_t KEY_WAIT_MS = STATUS_INTERVAL_MS;
constexpr int32_t VOLUME_STEP = 10;
constexpr int32_t MAX_VOLUME = 200;
constexpr int32_t MUTE_KEY_CHANNELS = 10;
// The device position counts what the sound system has taken, which it plays some time later: after
// the song's end has been taken, the device plays on (silence) this long so that nothing is cut off.
constexpr auto DRAIN_TIME = std::chrono::milliseconds(1000);

// What ended one file's playback.
enum class FileEnd { Finished, Next, Previous, Quit, NoDevice };

std::string BaseName(const std::string& path) {
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\");  // Windows takes either
#else
    const size_t slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct FileState {
    const std::string* path;
    xmsolo_song_info info;
    int64_t passFrames;
    bool looping;
    int32_t passes;  // the loop setting when not looping
    uint32_t muted;
};

void ShowStatus(const StreamPlayback& s, const FileState& f) {
    StatusView view;
    view.file = BaseName(*f.path);
    view.song = f.info.name;
    view.order = s.heardOrder.load();
    view.songLength = f.info.song_length;
    view.row = s.heardRow.load();
    view.passFrame = s.heardPassFrame.load();
    view.passFrames = f.passFrames;
    view.rate = f.info.rate;
    view.speed = s.heardSpeed.load();
    view.bpm = s.heardBpm.load();
    view.volumePercent = s.volumePercent.load();
    view.paused = s.paused.load();
    view.looping = f.looping;
    view.pass = s.heardPass.load();
    view.passes = f.passes;
    view.channels = f.info.channels;
    for (int32_t c = 0; c < XMSOLO_MAX_CHANNELS; ++c) view.levels[c] = s.heardLevels[c].load();
    view.muted = s.heardMuted.load();
    ShowStatusLine(FormatStatus(view, TerminalColumns()).c_str());
}

void SetLoops(StreamPlayback* s, const FileState& f) {
    std::lock_guard<std::mutex> hold(s->playerLock);
    xmsolo_set_loops(s->player, f.looping ? XMSOLO_LOOP_FOREVER : f.passes);
}

// Handles one key; returns how it ends the file, or Finished when it does not.
FileEnd HandleKey(const KeyPress& press, StreamPlayback* s, FileState* f) {
    switch (press.key) {
        case Key::Quit: return FileEnd::Quit;
        case Key::NextFile: return FileEnd::Next;
        case Key::PreviousFile: return FileEnd::Previous;
        case Key::Pause: s->paused.store(!s->paused.load()); break;
        case Key::Loop:
            f->looping = !f->looping;
            SetLoops(s, *f);
            break;
        case Key::VolumeUp: s->volumePercent.store(std::min(MAX_VOLUME, s->volumePercent.load() + VOLUME_STEP)); break;
        case Key::VolumeDown: s->volumePercent.store(std::max(0, s->volumePercent.load() - VOLUME_STEP)); break;
        case Key::PreviousOrder:
        case Key::NextOrder: {
            // From the order heard, not the one rendered a ring ahead.
            const int32_t step = press.key == Key::NextOrder ? 1 : -1;
            const int32_t target = s->heardOrder.load() + step;
            if (target >= 0 && target < f->info.song_length) {
                std::lock_guard<std::mutex> hold(s->playerLock);
                xmsolo_seek_order(s->player, target);
            }
            break;
        }
        case Key::Mute:
            if (press.channel < MUTE_KEY_CHANNELS && press.channel < f->info.channels) {
                f->muted ^= 1u << press.channel;
                std::lock_guard<std::mutex> hold(s->playerLock);
                xmsolo_set_channel_muted(s->player, press.channel, (f->muted >> press.channel) & 1u);
            }
            break;
        case Key::None: break;
    }
    return FileEnd::Finished;
}

// Plays one file to its end or a key's request; *looping (the l key) carries over to the next file.
FileEnd PlayFile(const std::string& path, xmsolo_player* player, const PlayOptions& options, bool interactive,
                 StreamPlayback* s, bool* looping) {
    FileState f{};
    f.path = &path;
    xmsolo_get_song_info(player, &f.info);
    f.passFrames = SongPassFrames(player);
    f.passes = options.loops == 0 ? XMSOLO_LOOP_FOREVER : options.loops;
    f.looping = *looping;
    f.muted = options.muted;
    xmsolo_set_loops(player, f.looping ? XMSOLO_LOOP_FOREVER : f.passes);
    for (int32_t c = 0; c < f.info.channels && c < XMSOLO_MAX_CHANNELS; ++c) {
        if ((f.muted >> c) & 1u) xmsolo_set_channel_muted(player, c, 1);
    }
    if (options.startOrder > 0) xmsolo_seek_order(player, options.startOrder);

    if (!StreamStart(s, player, f.info.rate)) return FileEnd::NoDevice;
    FileEnd end = FileEnd::Finished;
    auto lastStatus = std::chrono::steady_clock::now() - std::chrono::milliseconds(STATUS_INTERVAL_MS);
    bool endTaken = false;
    auto endTakenAt = lastStatus;
    for (;;) {
        const KeyPress press = WaitKey(KEY_WAIT_MS);
        end = HandleKey(press, s, &f);
        if (end != FileEnd::Finished) break;
        const auto now = std::chrono::steady_clock::now();
        // Looping switched on after the end starts the song again, and the wait with it.
        if (s->heardEnd.load() != endTaken) {
            endTaken = !endTaken;
            endTakenAt = now;
        }
        if (endTaken && now - endTakenAt >= DRAIN_TIME) break;
        if (interactive && now - lastStatus >= std::chrono::milliseconds(STATUS_INTERVAL_MS)) {
            ShowStatus(*s, f);
            lastStatus = now;
        }
    }
    StreamStop(s);
    *looping = f.looping;
    if (interactive) {
        ShowStatus(*s, f);
        std::fprintf(stderr, "\n");
    } else {
        const int32_t pass = s->heardPass.load();
        const std::string passText = pass > 1 ? " in pass " + std::to_string(pass) : "";
        std::fprintf(stderr, "xmplay: %s: \"%s\", %d orders, played %s of %s%s\n", path.c_str(), f.info.name,
                     f.info.song_length, Clock(s->heardPassFrame.load(), f.info.rate).c_str(),
                     Clock(f.passFrames, f.info.rate).c_str(), passText.c_str());
    }
    return end;
}

}  // namespace

int main(int argc, char** argv) {
    const ParsedPlayCommandLine parsed = ParsePlayCommandLine(argc, argv);
    if (!parsed.run) return parsed.exitCode;
    const PlayOptions& options = parsed.options;

    bool anyFailed = false;
    if (options.info) {
        bool first = true;
        for (const std::string& file : options.files) {
            xmsolo_error error = XMSOLO_OK;
            xmsolo_player* player = xmsolo_open_file(file.c_str(), XMSOLO_DEFAULT_RATE, &error);
            if (player == nullptr) {
                // One line with the library's reason; the next file goes on.
                std::fprintf(stderr, "xmplay: %s: %s\n", file.c_str(), xmsolo_error_text(error));
                anyFailed = true;
                continue;
            }
            if (!first) std::printf("\n");
            PrintSongInfo(stdout, file.c_str(), player);
            first = false;
            xmsolo_close(player);
        }
        return anyFailed ? EXIT_FAILED : 0;
    }

    const bool interactive = StartKeys();
    StreamPlayback stream;
    bool looping = options.loops == 0;
    const size_t count = options.files.size();
    size_t index = 0;
    while (index < count) {
        const std::string& file = options.files[index];
        xmsolo_error error = XMSOLO_OK;
        xmsolo_player* player = xmsolo_open_file(file.c_str(), XMSOLO_DEFAULT_RATE, &error);
        if (player == nullptr) {
            std::fprintf(stderr, "xmplay: %s: %s\n", file.c_str(), xmsolo_error_text(error));
            anyFailed = true;
            ++index;
            continue;
        }
        const FileEnd end = PlayFile(file, player, options, interactive, &stream, &looping);
        xmsolo_close(player);
        if (end == FileEnd::NoDevice) {
            StopKeys();
            std::fprintf(stderr, "xmplay: no sound device could be opened for playing %s\n", file.c_str());
            return EXIT_FAILED;
        }
        if (end == FileEnd::Quit) {
            StopKeys();
            return 0;
        }
        if (end == FileEnd::Previous) {
            index = index == 0 ? 0 : index - 1;
        } else {
            ++index;
        }
    }
    StopKeys();
    return anyFailed ? EXIT_FAILED : 0;
}
