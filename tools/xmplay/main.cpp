// xmplay: plays XM files given on the command line through the sound device, one after another without
// a gap, or describes them with --info.
#include <algorithm>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "include/xmsolo/xmsolo.h"
#include "platform/stream_device.h"
#include "tools/xmplay/keys.h"
#include "tools/xmplay/options.h"
#include "tools/xmplay/pattern_view.h"
#include "tools/xmplay/song_info.h"
#include "tools/xmplay/status_line.h"
#include "tools/xmplay/stream_playback.h"

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_SIGNAL_BASE = 128;  // a program ended by a signal exits with 128 + its number
constexpr int32_t STATUS_INTERVAL_MS = 250;
// A key or a quit signal ends the wait at once; otherwise the program wakes only to redraw the line.
constexpr int32_t KEY_WAIT_MS = STATUS_INTERVAL_MS;
constexpr int32_t VOLUME_STEP = 10;
constexpr int32_t MAX_VOLUME = 200;
constexpr int32_t MUTE_KEY_CHANNELS = 10;
constexpr int32_t SEEK_STEP_SECONDS = 10;  // left and right arrows
// The device position counts what the sound system may still hold unplayed as played: after the last
// song's end has passed it, the device plays on (silence) this long so that nothing is cut off.
constexpr auto DRAIN_TIME = std::chrono::milliseconds(1000);

std::string BaseName(const std::string& path) {
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\");  // Windows takes either
#else
    const size_t slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why a file could not be opened, in the system's words where the system refused it.
std::string OpenFailure(const std::string& path, xmsolo_error error) {
    if (error != XMSOLO_ERROR_FILE) return xmsolo_error_text(error);
    struct stat facts {};
    if (stat(path.c_str(), &facts) != 0) return std::strerror(errno);
    if (S_ISDIR(facts.st_mode)) return std::strerror(EISDIR);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::strerror(errno);
    unsigned char byte = 0;
    const bool readable = std::fread(&byte, 1, 1, file) == 1 || !std::ferror(file);
    const int reason = errno;
    std::fclose(file);
    return readable ? xmsolo_error_text(error) : std::strerror(reason);
}

// What the status line needs of a song, kept after its player is closed (it may still be heard).
struct SongFacts {
    bool known = false;
    xmsolo_song_info info{};  // its name points into the player: the copy below outlives it
    std::string name;
    int64_t passFrames = -1;
    uint32_t muted = 0;
};

struct Session {
    const PlayOptions* options = nullptr;
    std::vector<std::string> files;  // in the order they play
    std::vector<SongFacts> facts;    // by position in files
    bool interactive = false;
    bool looping = false;            // the l key: every song plays on without end
    bool patternView = false;        // --pattern or the v key: the rows around the one heard
    int32_t passes = 1;              // the loop setting when not looping
    bool anyFailed = false;
    bool usageFailed = false;
    StreamPlayback stream;
    bool haveNext = false;           // stream.next holds the song after the one rendered
};

void ApplyLoops(const Session& s, xmsolo_player* player) {
    xmsolo_set_loops(player, s.looping ? XMSOLO_LOOP_FOREVER : s.passes);
}

// Opens the file at index, set up to play: loops, mutes and start order. Null (after a line on
// standard error) when it cannot be played.
xmsolo_player* OpenSong(Session* s, size_t index) {
    const std::string& file = s->files[index];
    xmsolo_error error = XMSOLO_OK;
    xmsolo_player* player = xmsolo_open_file(file.c_str(), s->options->rate, &error);
    if (player == nullptr) {
        std::fprintf(stderr, "xmplay: %s: %s\n", file.c_str(), OpenFailure(file, error).c_str());
        s->anyFailed = true;
        return nullptr;
    }
    SongFacts& facts = s->facts[index];
    xmsolo_get_song_info(player, &facts.info);
    facts.name = facts.info.name != nullptr ? facts.info.name : "";
    facts.info.name = nullptr;
    if (s->options->startOrder >= facts.info.song_length) {
        std::fprintf(stderr, "xmplay: %s: --start-order %d is past the song's last order (%d)\n", file.c_str(),
                     s->options->startOrder, facts.info.song_length - 1);
        s->usageFailed = true;
        xmsolo_close(player);
        return nullptr;
    }
    if (!ApplyRenderSettings(player, s->options->settings)) {
        std::fprintf(stderr, "xmplay: %s: the library refused a render setting\n", file.c_str());
        s->anyFailed = true;
        xmsolo_close(player);
        return nullptr;
    }
    facts.known = true;
    facts.passFrames = SongPassFrames(player);
    // The library gives the length at the song's own tempo; each tick is shorter by the factor (to the
    // frame, so the total shown may be off by a frame per tick).
    const double tempo = s->options->settings.tempoFactor;
    if (facts.passFrames > 0 && tempo != 1.0)
        facts.passFrames = static_cast<int64_t>(std::llround(static_cast<double>(facts.passFrames) / tempo));
    // The meters show what each channel really sounds like; measuring costs only where they are shown.
    if (s->interactive) xmsolo_enable_levels(player, 1);
    facts.muted = s->options->muted;
    ApplyLoops(*s, player);
    for (int32_t c = 0; c < facts.info.channels && c < XMSOLO_MAX_CHANNELS; ++c) {
        if ((facts.muted >> c) & 1u) xmsolo_set_channel_muted(player, c, 1);
    }
    if (s->options->startOrder > 0) xmsolo_seek_order(player, s->options->startOrder);
    return player;
}

// Opens the first file from index on (step 1) or back (step -1) that can be played; its index in *found.
xmsolo_player* OpenFrom(Session* s, size_t index, int step, size_t* found) {
    for (size_t i = index; i < s->files.size(); i = step > 0 ? i + 1 : i - 1) {
        xmsolo_player* player = OpenSong(s, i);
        if (player != nullptr) {
            *found = i;
            return player;
        }
        if (step < 0 && i == 0) break;
    }
    return nullptr;
}

// Closes the players the mixer thread has left behind. playerLock is held.
void CloseRetired(StreamPlayback* p) {
    for (xmsolo_player* player : p->retired) xmsolo_close(player);
    p->retired.clear();
}

// Queues the song after the one being rendered, so that it follows without a gap.
void QueueNext(Session* s) {
    int32_t after = 0;
    {
        std::lock_guard<std::mutex> hold(s->stream.playerLock);
        if (s->haveNext) return;
        after = s->stream.serial + 1;
    }
    size_t found = 0;
    xmsolo_player* next = OpenFrom(s, static_cast<size_t>(after), 1, &found);
    if (next == nullptr) return;
    std::lock_guard<std::mutex> hold(s->stream.playerLock);
    s->stream.next = next;
    s->stream.nextSerial = static_cast<int32_t>(found);
    s->haveNext = true;
}

// Notices that the mixer thread has gone on to the queued song. True when it has.
bool TakeSwitch(Session* s) {
    std::lock_guard<std::mutex> hold(s->stream.playerLock);
    CloseRetired(&s->stream);
    if (!s->haveNext || s->stream.next != nullptr) return false;
    s->haveNext = false;
    return true;
}

// Plays player (numbered serial) from now on instead of what was rendered, dropping what was queued.
void SwitchTo(Session* s, xmsolo_player* player, size_t serial) {
    StreamPlayback& p = s->stream;
    std::lock_guard<std::mutex> hold(p.playerLock);
    p.retired.push_back(p.player);
    if (p.next != nullptr) p.retired.push_back(p.next);
    p.next = nullptr;
    s->haveNext = false;
    p.player = player;
    p.serial = static_cast<int32_t>(serial);
    p.renderedLoops = 0;
    p.passStartFrame = 0;
    StreamRenderAgain(&p);
    CloseRetired(&p);
}

constexpr int32_t PATTERN_ROWS_AROUND = 3;  // at most, where the terminal is tall enough

// The pattern rows around the one heard, from the player rendering the song heard; none when the
// render has gone on to the next song.
std::vector<std::string> PatternLines(Session* s, int32_t columns) {
    // The view and the status line stay below the terminal's height, so that the block is rewritten in
    // place instead of scrolling.
    const int32_t around = std::min(PATTERN_ROWS_AROUND, (TerminalRows() - 2) / 2);
    if (around < 1) return {};
    StreamPlayback& p = s->stream;
    const int32_t heard = p.heardSerial.load();
    const int32_t order = p.heardOrder.load();
    const int32_t row = p.heardRow.load();
    std::lock_guard<std::mutex> hold(p.playerLock);
    if (heard != p.serial) return std::vector<std::string>(static_cast<size_t>(2 * around + 1));
    xmsolo_player* player = p.player;
    const int32_t pattern = xmsolo_order_pattern(player, order);
    const CellReader read = [player, pattern](int32_t r, int32_t c, PatternCell* cell) {
        xmsolo_pattern_cell stored{};
        if (xmsolo_get_pattern_cell(player, pattern, r, c, &stored) != XMSOLO_OK) return false;
        cell->note = stored.note;
        cell->instrument = stored.instrument;
        cell->volume = stored.volume;
        cell->effect = stored.effect;
        cell->parameter = stored.parameter;
        return true;
    };
    const int32_t channels = s->facts[static_cast<size_t>(heard)].info.channels;
    return FormatPatternRows(read, xmsolo_pattern_rows(player, pattern), channels, row, around, columns);
}

void ShowStatus(Session& s) {
    const StreamPlayback& p = s.stream;
    const size_t index = static_cast<size_t>(p.heardSerial.load());
    const SongFacts& f = s.facts[index];
    StatusView view;
    view.file = BaseName(s.files[index]);
    view.song = f.name;
    view.order = p.heardOrder.load();
    view.songLength = f.info.song_length;
    view.row = p.heardRow.load();
    view.passFrame = p.heardPassFrame.load();
    view.passFrames = f.passFrames;
    view.rate = f.info.rate;
    view.speed = p.heardSpeed.load();
    view.bpm = p.heardBpm.load();
    view.volumePercent = p.volumePercent.load();
    view.paused = p.paused.load();
    view.looping = s.looping;
    view.pass = p.heardPass.load();
    view.passes = s.passes;
    view.channels = f.info.channels;
    // Nothing sounds while the device is held.
    for (int32_t c = 0; c < XMSOLO_MAX_CHANNELS; ++c) view.levels[c] = view.paused ? 0 : p.heardLevels[c].load();
    view.muted = p.heardMuted.load();
    const int32_t columns = TerminalColumns();
    std::vector<std::string> lines;
    if (s.patternView) lines = PatternLines(&s, columns);
    lines.push_back(FormatStatus(view, columns));
    ShowStatusLines(lines);
}

// The line a song gets when it has been heard: a newline after its status line, or a summary.
void FinishSongLine(const Session& s, size_t index, int32_t pass, int64_t passFrame) {
    if (s.interactive) {
        StatusNewLine();
        return;
    }
    const SongFacts& f = s.facts[index];
    const std::string passText = pass > 1 ? " in pass " + std::to_string(pass) : "";
    std::fprintf(stderr, "xmplay: %s: \"%s\", %d orders, played %s of %s%s\n", s.files[index].c_str(), f.name.c_str(),
                 f.info.song_length, Clock(passFrame, f.info.rate).c_str(), Clock(f.passFrames, f.info.rate).c_str(),
                 passText.c_str());
}

// Moves the song being heard by step orders from the order heard.
void StepOrder(Session* s, int32_t step) {
    StreamPlayback& p = s->stream;
    const int32_t heard = p.heardSerial.load();
    const int32_t target = p.heardOrder.load() + step;
    std::lock_guard<std::mutex> hold(p.playerLock);
    if (heard != p.serial) return;  // the song heard is no longer the one rendered
    const SongFacts& f = s->facts[static_cast<size_t>(heard)];
    if (target < 0 || target >= f.info.song_length) return;
    xmsolo_seek_order(p.player, target);
    p.renderedLoops = xmsolo_loop_count(p.player);
    StreamRenderAgain(&p);
}

// Moves the song being heard by step seconds from the time heard (within its first pass).
void StepTime(Session* s, int32_t step) {
    StreamPlayback& p = s->stream;
    const int32_t heard = p.heardSerial.load();
    const SongFacts& f = s->facts[static_cast<size_t>(heard)];
    const double target = std::max(0.0, static_cast<double>(p.heardPassFrame.load()) / f.info.rate + step);
    std::lock_guard<std::mutex> hold(p.playerLock);
    if (heard != p.serial) return;  // the song heard is no longer the one rendered
    if (xmsolo_seek_seconds(p.player, target) != XMSOLO_OK) return;
    p.renderedLoops = 0;
    p.passStartFrame = 0;
    StreamRenderAgain(&p);
}

// Rows of the pattern at order, at least 1 so that a step always moves on.
int32_t OrderRows(const xmsolo_player* player, int32_t order) {
    return std::max(1, xmsolo_pattern_rows(player, xmsolo_order_pattern(player, order)));
}

// Moves the song being heard by step rows from the row heard, across pattern ends into the orders
// around; a step before the song's first row goes to it, one past its last order does nothing.
void StepRows(Session* s, int32_t step) {
    StreamPlayback& p = s->stream;
    const int32_t heard = p.heardSerial.load();
    int32_t order = p.heardOrder.load();
    int32_t row = p.heardRow.load() + step;
    std::lock_guard<std::mutex> hold(p.playerLock);
    if (heard != p.serial) return;  // the song heard is no longer the one rendered
    const int32_t length = s->facts[static_cast<size_t>(heard)].info.song_length;
    while (row < 0 && order > 0) {
        --order;
        row += OrderRows(p.player, order);
    }
    row = std::max(row, 0);
    while (order < length && row >= OrderRows(p.player, order)) {
        row -= OrderRows(p.player, order);
        ++order;
    }
    if (order >= length || xmsolo_seek_order_row(p.player, order, row) != XMSOLO_OK) return;
    p.renderedLoops = 0;
    p.passStartFrame = 0;
    StreamRenderAgain(&p);
}

enum class Outcome { Going, Ended, Quit };

Outcome HandleKey(const KeyPress& press, Session* s) {
    StreamPlayback& p = s->stream;
    switch (press.key) {
        case Key::Quit: return Outcome::Quit;
        case Key::NextFile: {
            QueueNext(s);
            xmsolo_player* next = nullptr;
            int32_t serial = 0;
            {
                std::lock_guard<std::mutex> hold(p.playerLock);
                if (!s->haveNext) return Outcome::Ended;  // the last song: the list is done
                next = p.next;
                serial = p.nextSerial;
                p.next = nullptr;
                s->haveNext = false;
            }
            SwitchTo(s, next, static_cast<size_t>(serial));
            break;
        }
        case Key::PreviousFile: {
            const int32_t heard = p.heardSerial.load();
            size_t found = 0;
            xmsolo_player* previous = OpenFrom(s, static_cast<size_t>(heard > 0 ? heard - 1 : 0), -1, &found);
            if (previous != nullptr) SwitchTo(s, previous, found);
            break;
        }
        case Key::Pause: StreamPause(&p, !p.paused.load()); break;
        case Key::Loop: {
            s->looping = !s->looping;
            std::lock_guard<std::mutex> hold(p.playerLock);
            ApplyLoops(*s, p.player);
            if (p.next != nullptr) ApplyLoops(*s, p.next);
            break;
        }
        case Key::VolumeUp:
        case Key::VolumeDown: {
            const int32_t step = press.key == Key::VolumeUp ? VOLUME_STEP : -VOLUME_STEP;
            p.volumePercent.store(std::clamp(p.volumePercent.load() + step, 0, MAX_VOLUME));
            std::lock_guard<std::mutex> hold(p.playerLock);
            StreamScaleAgain(&p);
            break;
        }
        case Key::SeekBack: StepTime(s, -SEEK_STEP_SECONDS); break;
        case Key::SeekForward: StepTime(s, SEEK_STEP_SECONDS); break;
        case Key::PreviousOrder: StepOrder(s, -1); break;
        case Key::NextOrder: StepOrder(s, 1); break;
        case Key::PreviousRows: StepRows(s, -press.rows); break;
        case Key::NextRows: StepRows(s, press.rows); break;
        case Key::Mute: {
            std::lock_guard<std::mutex> hold(p.playerLock);
            SongFacts& f = s->facts[static_cast<size_t>(p.serial)];
            if (press.channel < MUTE_KEY_CHANNELS && press.channel < f.info.channels) {
                f.muted ^= 1u << press.channel;
                xmsolo_set_channel_muted(p.player, press.channel, (f.muted >> press.channel) & 1u);
                StreamRenderAgainFromHeard(&p);  // heard at once, not after what is queued
            }
            break;
        }
        case Key::PatternView: s->patternView = !s->patternView; break;
        case Key::None: break;
    }
    return Outcome::Going;
}

// Plays the list from its first playable song to the end or a quit; false when no device could be opened.
bool PlayList(Session* s) {
    size_t first = 0;
    xmsolo_player* player = OpenFrom(s, 0, 1, &first);
    if (player == nullptr) return true;
    StreamPlayback& p = s->stream;
    if (!StreamStart(&p, player, static_cast<int32_t>(first), s->options->rate)) {
        std::fprintf(stderr, "xmplay: no sound device could be opened for playing %s: %s\n", s->files[first].c_str(),
                     DeviceError());
        xmsolo_close(player);
        return false;
    }
    QueueNext(s);
    size_t heard = first;
    int32_t lastPass = 1;
    int64_t lastPassFrame = 0;
    auto lastStatus = std::chrono::steady_clock::now() - std::chrono::milliseconds(STATUS_INTERVAL_MS);
    bool endHeard = false;
    auto endHeardAt = lastStatus;
    Outcome outcome = Outcome::Going;
    while (outcome == Outcome::Going) {
        const KeyPress press = WaitKey(KEY_WAIT_MS);
        {
            // What is heard now, for the key (a step from the order heard) and for the line.
            std::lock_guard<std::mutex> hold(p.playerLock);
            StreamUpdateHeard(&p);
        }
        outcome = HandleKey(press, s);
        if (outcome != Outcome::Going) break;
        if (TakeSwitch(s)) QueueNext(s);
        const size_t nowHeard = static_cast<size_t>(p.heardSerial.load());
        if (nowHeard != heard) {
            if (s->interactive) ShowStatus(*s);
            FinishSongLine(*s, heard, lastPass, lastPassFrame);
            heard = nowHeard;
        }
        lastPass = p.heardPass.load();
        lastPassFrame = p.heardPassFrame.load();
        const auto now = std::chrono::steady_clock::now();
        // Looping switched on after the end starts the song again, and the wait with it.
        if (p.heardEnd.load() != endHeard) {
            endHeard = !endHeard;
            endHeardAt = now;
        }
        if (endHeard && now - endHeardAt >= DRAIN_TIME) {
            outcome = Outcome::Ended;
            break;
        }
        if (s->interactive && now - lastStatus >= std::chrono::milliseconds(STATUS_INTERVAL_MS)) {
            ShowStatus(*s);
            lastStatus = now;
        }
    }
    StreamStop(&p);
    if (s->interactive) ShowStatus(*s);
    FinishSongLine(*s, static_cast<size_t>(p.heardSerial.load()), p.heardPass.load(), p.heardPassFrame.load());
    std::lock_guard<std::mutex> hold(p.playerLock);
    CloseRetired(&p);
    xmsolo_close(p.player);
    if (p.next != nullptr) xmsolo_close(p.next);
    p.player = p.next = nullptr;
    return true;
}

int Describe(const PlayOptions& options) {
    bool anyFailed = false;
    bool first = true;
    for (const std::string& file : options.files) {
        xmsolo_error error = XMSOLO_OK;
        xmsolo_player* player = xmsolo_open_file(file.c_str(), options.rate, &error);
        if (player == nullptr) {
            // One line with the reason; the next file goes on.
            std::fprintf(stderr, "xmplay: %s: %s\n", file.c_str(), OpenFailure(file, error).c_str());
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

}  // namespace

int main(int argc, char** argv) {
    const ParsedPlayCommandLine parsed = ParsePlayCommandLine(argc, argv);
    if (!parsed.run) return parsed.exitCode;
    const PlayOptions& options = parsed.options;
    if (options.info) return Describe(options);

    static Session s;  // its stream holds atomics and a lock: one for the program's life
    s.options = &options;
    s.files = options.files;
    if (options.shuffle) {
        std::random_device seed;
        std::shuffle(s.files.begin(), s.files.end(), std::mt19937(seed()));
    }
    s.facts.assign(s.files.size(), SongFacts{});
    s.looping = options.loops == 0;
    s.patternView = options.pattern;
    s.passes = options.loops == 0 ? XMSOLO_LOOP_FOREVER : options.loops;
    s.interactive = StartKeys();
    const bool played = PlayList(&s);
    StopKeys();
    if (QuitSignalNumber() != 0) return EXIT_SIGNAL_BASE + QuitSignalNumber();
    if (!played) return EXIT_FAILED;
    if (s.usageFailed) return EXIT_USAGE;
    return s.anyFailed ? EXIT_FAILED : 0;
}
