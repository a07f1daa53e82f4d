// How much work playing a song unheard may take: durations and seeks. At most an hour of music, and no
// more ticks than that music holds at the fastest tempo an effect can set (255 BPM, 102 ticks a
// second), give or take SCAN_SPARE_TICKS. Only a header tempo above 255 BPM makes ticks come faster: at
// 32767 BPM a song runs 13107 ticks a second of music, each as costly as any other, so without the tick
// bound a file of a few kilobytes could keep a caller busy for minutes.
#pragma once
#include <cstdint>

constexpr int64_t SCAN_LONGEST_SECONDS = 3600;
constexpr int64_t FASTEST_EFFECT_TICKS_PER_SECOND = 255 * 2 / 5;
// Enough for a song that holds 255 BPM for an hour at any rate (a tick is a whole number of frames, so
// it may run a little faster than 102 a second), and little enough for a capped scan to cost a few
// tens of milliseconds.
constexpr int64_t SCAN_SPARE_TICKS = 16384;

// True while ticks run over frames of music (at rate frames a second) are within the bound.
inline bool ScanWithinBudget(int64_t ticks, int64_t frames, int32_t rate) {
    return ticks <= SCAN_SPARE_TICKS + frames * FASTEST_EFFECT_TICKS_PER_SECOND / rate;
}
