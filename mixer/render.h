// The block renderer: ticks and mixing take turns over a span of frames in the caller's buffer, and the
// conversion of mixed frames to clipped 16-bit samples.
#pragma once
#include <cstddef>
#include <cstdint>

#include "loader/module.h"

struct Player;

constexpr int32_t FRAME_FLOATS = 2;  // interleaved stereo, left first

// Renders up to frames stereo float frames of the player's song into dest (cleared first), calling the
// module's tick handler whenever the frames of the current tick are used up. Returns the frames rendered:
// all of them, or fewer once rendering stops in front of the song end the player asks it to stop at
// (and 0 from then on).
int32_t RenderFrames(Player* player, float* dest, int32_t frames);

// True when the next tick moves the song back to the same or an earlier order: the song has ended.
bool SongEndsAtNextTick(const Module* module);

// count stereo frames, clamped to the 16-bit range and rounded to nearest with ties to even.
void ConvertToInt16(int16_t* dest, const float* src, int32_t count);
void ZeroBytes(void* ptr, size_t count);
