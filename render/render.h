// The block renderer: ticks and mixing take turns over a span of frames in the caller's buffer. Above the
// replay engine and the mixer; the output conversion comes with it for its callers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "loader/module.h"
#include "mixer/output.h"

struct Player;

// Renders up to frames stereo float frames of the player's song into dest (cleared first), calling the
// module's tick handler whenever the frames of the current tick are used up. Returns the frames rendered:
// all of them, or fewer once rendering stops in front of the song end the player asks it to stop at
// (and 0 from then on).
int32_t RenderFrames(Player* player, float* dest, int32_t frames);

// True when the next tick moves the song back to the same or an earlier order: the song has ended.
bool SongEndsAtNextTick(const Module* module);
