// xmplay's pattern view: the rows around the one heard, one column per channel, as many channels and
// as much of each cell as the terminal's width allows.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One cell as the song stores it (the library's xmsolo_pattern_cell).
struct PatternCell {
    uint8_t note = 0;        // 0 none, 1 (C-0) .. 96 (B-7), 97 key-off
    uint8_t instrument = 0;  // 0 none, 1 .. 128
    uint8_t volume = 0;      // the volume column byte, 0 none
    uint8_t effect = 0;      // 0x00 .. 0x23: 0-9, A-Z
    uint8_t parameter = 0;
};

// The cell at row and channel of the pattern shown; false where there is none.
using CellReader = std::function<bool(int32_t row, int32_t channel, PatternCell* cell)>;

// Rows row - around .. row + around of a pattern of rows rows and channels channels, each at most
// columns - 1 wide (0: no limit), the row heard marked with '>'. A cell is "C-4 01 40 A0F" where there
// is room, then note and instrument, then the note alone; channels that do not fit at all are left out.
std::vector<std::string> FormatPatternRows(const CellReader& read, int32_t rows, int32_t channels, int32_t row,
                                           int32_t around, int32_t columns);
