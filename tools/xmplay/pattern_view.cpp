/*
 * Formats a window of pattern rows as text lines for a terminal of a given width.
 * FormatPatternRows picks the richest cell form at which every channel fits: full cell, then note
 * and instrument, then note alone. It fetches each cell through the CellReader callback and
 * renders it with Cell, which builds on Note and Hex2. Rows outside the pattern come back as empty
 * lines, so the result holds 2 * around + 1 lines when around is not negative.
 */
#include "tools/xmplay/pattern_view.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint8_t KEY_OFF = 97;
constexpr int32_t NOTES_PER_OCTAVE = 12;
// Two characters per pitch class; Note indexes pairs as (index % 12) * 2.
constexpr char NOTE_NAMES[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
constexpr char EFFECT_NAMES[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// sizeof counts the terminator, so this is 36, one name per effect 0 .. 35.
constexpr int32_t EFFECT_COUNT = static_cast<int32_t>(sizeof EFFECT_NAMES) - 1;
// Cell widths, from the whole cell down to the note alone.
constexpr int32_t FULL_CELL = 13;   // "C-4 01 40 A0F"
constexpr int32_t NOTE_AND_INSTRUMENT = 6;  // "C-4 01"
constexpr int32_t NOTE_ONLY = 3;
constexpr int32_t ROW_LABEL = 4;    // ">063" or " 063"

std::string Note(uint8_t note) {
    if (note == 0) return "...";
    if (note == KEY_OFF) return "===";
    const int32_t index = note - 1;
    char text[8];
    // For note 49, index is 48, the pair is "C-" and the octave is 4, giving "C-4"; the octave is
    // taken modulo 10 so it stays one digit.
    std::snprintf(text, sizeof text, "%.2s%d", NOTE_NAMES + (index % NOTES_PER_OCTAVE) * 2,
                  index / NOTES_PER_OCTAVE % 10);
    return text;
}

std::string Hex2(uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// Each part is added only when width reaches its threshold, so a width between two thresholds gets
// the narrower form.
std::string Cell(const PatternCell& cell, int32_t width) {
    std::string text = Note(cell.note);
    if (width >= NOTE_AND_INSTRUMENT) {
        text.push_back(' ');
        text.append(cell.instrument == 0 ? std::string("..") : Hex2(cell.instrument));
    }
    if (width >= FULL_CELL) {
        text.push_back(' ');
        text.append(cell.volume == 0 ? std::string("..") : Hex2(cell.volume));
        text.push_back(' ');
        if (cell.effect == 0 && cell.parameter == 0) {
            text.append("...");
        } else {
            // Effects past the name table print '?' instead of reading beyond it.
            text.push_back(cell.effect < EFFECT_COUNT ? EFFECT_NAMES[cell.effect] : '?');
            text.append(Hex2(cell.parameter));
        }
    }
    return text;
}

}  // namespace

std::vector<std::string> FormatPatternRows(const CellReader& read, int32_t rows, int32_t channels, int32_t row,
                                           int32_t around, int32_t columns) {
    // The widest cell with which every channel fits; at the narrowest, as many channels as fit.
    const int32_t room = columns > 0 ? columns - 1 - ROW_LABEL : INT32_MAX / 2;
    int32_t width = NOTE_ONLY;
    for (int32_t candidate : {FULL_CELL, NOTE_AND_INSTRUMENT}) {
        if (channels * (candidate + 1) <= room) {
            width = candidate;
            break;
        }
    }
    // At note-only width fewer channels than exist may fit, and a negative room gives 0.
    const int32_t shown = std::clamp(room / (width + 1), 0, channels);
    std::vector<std::string> lines;
    for (int32_t r = row - around; r <= row + around; ++r) {
        if (r < 0 || r >= rows) {
            // Keeps the line count fixed, so the heard row stays in the same place in the output.
            lines.emplace_back();
            continue;
        }
        char label[16];
        // The modulo keeps the number three digits wide to match ROW_LABEL.
        std::snprintf(label, sizeof label, "%c%03d", r == row ? '>' : ' ', r % 1000);
        std::string line = label;
        for (int32_t c = 0; c < shown; ++c) {
            PatternCell cell;
            line.push_back('|');
            // A cell the reader has no value for is filled with blanks of the same width, keeping
            // columns aligned.
            line.append(read(r, c, &cell) ? Cell(cell, width) : std::string(static_cast<size_t>(width), ' '));
        }
        // Cuts any overflow so the line ends before the terminal's last column.
        if (columns > 0 && line.size() >= static_cast<size_t>(columns)) line.resize(static_cast<size_t>(columns - 1));
        lines.push_back(line);
    }
    return lines;
}
