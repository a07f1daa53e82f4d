#include "tools/xmplay/status_line.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int64_t SECONDS_PER_MINUTE = 60;
constexpr size_t GAP = 2;                // blanks between the parts of the line
constexpr size_t MIN_NAME_COLUMNS = 16;  // the names give way to the channel display down to this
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

// Position, time, tempo, volume and state: the part that is always shown whole when it fits.
std::string PositionPart(const StatusView& view) {
    char text[256];
    std::snprintf(text, sizeof text, "%03d/%03d row %02d  %s/%s  speed %d bpm %d  vol %d%%", view.order,
                  view.songLength, view.row, Clock(view.passFrame, view.rate).c_str(),
                  Clock(view.passFrames, view.rate).c_str(), view.speed, view.bpm, view.volumePercent);
    std::string part = text;
    if (view.paused) part += "  [paused]";
    if (view.looping) {
        // The time is that of the current pass, so the pass is told beside it.
        part += "  [loop] pass " + std::to_string(view.pass);
    } else if (view.passes > 1) {
        part += "  pass " + std::to_string(view.pass) + "/" + std::to_string(view.passes);
    }
    return part;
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
    std::string names = view.file + " \"" + view.song + "\"";
    const std::string position = PositionPart(view);
    const int32_t channels = std::min(view.channels, XMSOLO_MAX_CHANNELS);
    if (columns <= 0) return names + std::string(GAP, ' ') + position + std::string(GAP, ' ') + ChannelDisplay(view, 1);

    // The last column stays free: a line that filled it would wrap on some terminals, and the carriage
    // return would no longer rewrite it.
    const size_t limit = static_cast<size_t>(columns - 1);
    const size_t fixed = position.size() + 2 * GAP;
    int32_t cell = 0;
    if (fixed + std::min(names.size(), MIN_NAME_COLUMNS) + DisplayWidth(channels, 1) <= limit) {
        // One column per channel before the names are shortened; wider bars only beside whole names.
        cell = 1;
        for (int32_t wider = MAX_CELL; wider > 1; --wider) {
            if (fixed + names.size() + DisplayWidth(channels, wider) <= limit) {
                cell = wider;
                break;
            }
        }
    }
    std::string line;
    if (cell > 0) {
        names.resize(std::min(names.size(), limit - fixed - DisplayWidth(channels, cell)));
        line = names + std::string(GAP, ' ') + position + std::string(GAP, ' ') + ChannelDisplay(view, cell);
    } else {
        const size_t rest = position.size() + GAP;
        names.resize(limit > rest ? std::min(names.size(), limit - rest) : 0);
        line = names + std::string(GAP, ' ') + position;
    }
    if (line.size() > limit) line.resize(limit);
    return line;
}
