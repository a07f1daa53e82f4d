// One pass of the embedded song, rendered once per test program through the player's own start of
// playback and block renderer, with the frames where order 39 begins and where the pass ends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct SongPass {
    std::vector<int16_t> pcm;  // stereo frames, left first, up to the end of the pass
    int64_t frames = 0;
    int64_t endOrderStart = -1;  // first frame of order 39
    int64_t clipped = 0;         // mixed values beyond the 16-bit range
    std::vector<int16_t> wrapped;  // the first seconds after the song went back to its restart position
    bool loaded = false;
};

constexpr int SONG_END_ORDER = 39;
constexpr int WRAPPED_SECONDS = 12;

const SongPass& RenderedSong();

// Level helpers, in dBFS relative to 32768; -inf for silence.
double PeakDbfs(const int16_t* samples, size_t count);
double RmsDbfs(const int16_t* samples, size_t count);

// RMS of each whole window of `window` stereo frames, over both channels.
std::vector<double> LoudnessEnvelope(const std::vector<int16_t>& pcm, int window);
