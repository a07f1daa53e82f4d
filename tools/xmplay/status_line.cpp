#include "tools/xmplay/status_line.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

constexpr int64_t SECONDS_PER_MINUTE = 60;
constexpr int32_t MAX_CELL = 8;          // columns of one channel's bar on a wide terminal
// One column per channel: silent, then rising levels.
constexpr char NARROW_LEVELS[] = ".:-=+*#@";
constexpr int32_t NARROW_STEPS = static_cast<int32_t>(sizeof NARROW_LEVELS) - 1;
constexpr char MUTED_MARK[] = "mute";
constexpr size_t MUTED_MARK_LENGTH = sizeof MUTED_MARK - 1;
constexpr char BAR_FULL = '#';
constexpr char BAR_EMPTY = '.';

// Columns of the channel display with cells cell columns wide (cells of two or more apart by a blank).
size_t DisplayWidth(int32_t channels, int32_t cell) {
    if (channels <= 0 || cell <= 0) return 0;
    return cell == 1 ? static_cast<size_t>(channels) : static_cast<size_t>(channels * (cell + 1) - 1);
}

void AppendCell(std::string* out, int32_t level, bool muted, int32_t cell) {
    level = std::clamp(level, 0, MAX_CHANNEL_LEVEL);
    if (cell == 1) {
        // Any sound at all lifts the glyph off the silent one.
        const int32_t step = level == 0 ? 0 : 1 + (level - 1) * (NARROW_STEPS - 1) / (MAX_CHANNEL_LEVEL + 1);
        out->push_back(muted ? MUTED_MARK[0] : NARROW_LEVELS[step]);
        return;
    }
    if (muted) {
        const size_t shown = std::min(MUTED_MARK_LENGTH, static_cast<size_t>(cell));
        out->append(MUTED_MARK, shown);
        out->append(static_cast<size_t>(cell) - shown, ' ');
        return;
    }
    const int32_t filled = level == 0 ? 0 : 1 + (level - 1) * cell / (MAX_CHANNEL_LEVEL + 1);
    out->append(static_cast<size_t>(filled), BAR_FULL);
    out->append(static_cast<size_t>(cell - filled), BAR_EMPTY);
}

std::string ChannelDisplay(const StatusView& view, int32_t cell) {
    std::string out;
    const int32_t channels = std::min(view.channels, XMSOLO_MAX_CHANNELS);
    for (int32_t c = 0; c < channels; ++c) {
        if (cell > 1 && c > 0) out.push_back(' ');
        AppendCell(&out, view.levels[c], ((view.muted >> c) & 1u) != 0, cell);
    }
    return out;
}

// The line's layouts, from the richest to the leanest: each field has a width that its values never
// change, so nothing moves while a song plays, pauses or loops.
struct Layout {
    size_t gap;        // blanks between fields
    bool tempo;        // speed, BPM and volume
    bool longState;    // "[paused] [loop]" and the pass; otherwise one column: P paused, L looping
    bool compactName;  // the song's name alone (the file's when it has none); otherwise file and song
};
constexpr Layout LAYOUTS[] = {{2, true, true, false}, {2, false, true, false}, {1, false, false, true}};
constexpr size_t MIN_NAME_COLUMNS = 20;  // the names give way to the channel display down to this
constexpr char PAUSED_MARK[] = "[paused]";
constexpr char LOOP_MARK[] = "[loop]";
constexpr int32_t MAX_SHOWN_PASS = 999;  // the pass field has room for this many passes

std::string Padded(std::string text, size_t width, bool right) {
    if (text.size() >= width) return text;
    return right ? std::string(width - text.size(), ' ') + text : text + std::string(width - text.size(), ' ');
}

size_t Digits(int64_t value) { return std::to_string(value).size(); }

// Position, time, tempo and volume: after the names and before the channels.
std::string Fields(const StatusView& view, const Layout& layout) {
    const std::string gap(layout.gap, ' ');
    char text[128];
    std::snprintf(text, sizeof text, layout.compactName ? "%03d/%03d %03d" : "%03d/%03d row %03d", view.order,
                  view.songLength, view.row);
    std::string out = text;
    const std::string total = Clock(view.passFrames, view.rate);
    out += gap + Padded(Clock(view.passFrame, view.rate), total.size(), true) + "/" + total;
    if (layout.tempo) {
        std::snprintf(text, sizeof text, "speed %2d bpm %3d%svol %3d%%", view.speed, view.bpm, gap.c_str(),
                      view.volumePercent);
        out += gap + text;
    }
    return out;
}

// Paused, looping and the pass, last on the line so that they move nothing when they come and go.
std::string State(const StatusView& view, const Layout& layout) {
    if (!layout.longState) return view.paused ? "P" : view.looping ? "L" : "";
    std::string out = view.paused ? PAUSED_MARK : "";
    if (view.looping) {
        out += std::string(out.empty() ? "" : " ") + LOOP_MARK + " pass " + std::to_string(view.pass);
    } else if (view.passes > 1) {
        out += std::string(out.empty() ? "" : " ") + "pass " + std::to_string(view.pass) + "/" +
               std::to_string(view.passes);
    }
    return out;
}

// The room State may take: the line's layout is chosen with it kept free, so that a pause or a loop never
// narrows the channels or cuts the name.
size_t StateRoom(const StatusView& view, const Layout& layout) {
    if (!layout.longState) return 1;
    const size_t pass = std::max(Digits(MAX_SHOWN_PASS) + sizeof LOOP_MARK,
                                 std::string("/").size() + 2 * Digits(std::max(view.passes, 1)));
    return sizeof PAUSED_MARK + std::string("pass ").size() + pass;
}

std::string Names(const StatusView& view, const Layout& layout) {
    if (layout.compactName) return view.song.empty() ? view.file : view.song;
    return view.song.empty() ? view.file : view.file + " \"" + view.song + "\"";
}

std::string Joined(std::string names, size_t nameWidth, const std::string& fields, const std::string& channels,
                   const std::string& state, size_t gap) {
    names.resize(std::min(names.size(), nameWidth));
    std::string line = names + std::string(gap, ' ') + fields;
    if (!channels.empty()) line += std::string(gap, ' ') + channels;
    if (!state.empty()) line += std::string(gap, ' ') + state;
    return line;
}

}  // namespace

std::string Clock(int64_t frames, int32_t rate) {
    if (frames < 0 || rate <= 0) return "?:??";
    const int64_t seconds = frames / rate;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / SECONDS_PER_MINUTE),
                  static_cast<long long>(seconds % SECONDS_PER_MINUTE));
    return text;
}

std::string FormatStatus(const StatusView& view, int32_t columns) {
    const int32_t channels = std::min(view.channels, XMSOLO_MAX_CHANNELS);
    const Layout& richest = LAYOUTS[0];
    if (columns <= 0) {
        const std::string names = Names(view, richest);
        return Joined(names, names.size(), Fields(view, richest), ChannelDisplay(view, 1), State(view, richest),
                      richest.gap);
    }
    // The last column stays free: a line that filled it would wrap on some terminals, and the carriage
    // return would no longer rewrite it.
    const size_t limit = static_cast<size_t>(columns - 1);
    // The first layout with room for every channel, the state and the names (up to MIN_NAME_COLUMNS of
    // them); wider bars only in the richest layout and beside whole names.
    for (const Layout& layout : LAYOUTS) {
        const std::string names = Names(view, layout);
        const std::string fields = Fields(view, layout);
        const size_t fixed = fields.size() + 3 * layout.gap + StateRoom(view, layout);
        const size_t leastNames = std::min(names.size(), MIN_NAME_COLUMNS);
        if (fixed + leastNames + DisplayWidth(channels, 1) > limit) continue;
        int32_t cell = 1;
        if (&layout == &richest) {
            for (int32_t wider = MAX_CELL; wider > 1; --wider) {
                if (fixed + names.size() + DisplayWidth(channels, wider) <= limit) {
                    cell = wider;
                    break;
                }
            }
        }
        return Joined(names, limit - fixed - DisplayWidth(channels, cell), fields, ChannelDisplay(view, cell),
                      State(view, layout), layout.gap);
    }
    // No room for the channels: the leanest layout, the names taking what is left, the end cut.
    const Layout& leanest = LAYOUTS[std::size(LAYOUTS) - 1];
    const std::string fields = Fields(view, leanest);
    const size_t rest = fields.size() + 2 * leanest.gap + StateRoom(view, leanest);
    std::string line =
        Joined(Names(view, leanest), limit > rest ? limit - rest : 0, fields, "", State(view, leanest), leanest.gap);
    if (line.size() > limit) line.resize(limit);
    return line;
}
