// xmplay's status line: what is heard, laid out to fit the terminal it is shown on.
#pragma once
#include <cstdint>
#include <string>

#include "include/xmsolo/xmsolo.h"

// The loudest a channel's level reads: the mixed voice volume's full scale.
constexpr int32_t MAX_CHANNEL_LEVEL = 127;

// Everything the line shows, taken from the block the device is playing.
struct StatusView {
    std::string file;   // the file's name without its folder
    std::string song;   // the song's name
    int32_t order = 0;
    int32_t songLength = 0;
    int32_t row = 0;
    int64_t passFrame = 0;    // frames heard of the current pass
    int64_t passFrames = -1;  // one pass of the song; -1 when it has no end
    int32_t rate = XMSOLO_DEFAULT_RATE;
    int32_t speed = 0;
    int32_t bpm = 0;
    int32_t volumePercent = 100;
    bool paused = false;
    bool looping = false;     // plays on without end
    int32_t pass = 1;         // the pass heard, from 1
    int32_t passes = 1;       // passes to play when not looping
    int32_t channels = 0;
    uint8_t levels[XMSOLO_MAX_CHANNELS] = {};  // 0 (silent) .. MAX_CHANNEL_LEVEL
    uint32_t muted = 0;                        // bit c: channel c is muted
};

// "m:ss" of frames at rate, "?:??" for a negative count.
std::string Clock(int64_t frames, int32_t rate);

// The line for a terminal of columns columns (0: no limit). It stays shorter than columns so that it
// never wraps. Every field keeps its width while a song plays (rows, pause, loop and pass included), so
// nothing moves. Where the room runs short the channel bars narrow to one column, then tempo and volume
// go, then a compact form (the song's name alone, "P" paused, "L" looping) keeps every channel beside
// 20 columns of name; below that the channel display goes, then the end is cut.
std::string FormatStatus(const StatusView& view, int32_t columns);
