// What a public player handle holds: the engine's player record, the song it owns and the block being
// handed out. Rendering always runs in whole blocks of the player's block length, as the classic player
// does, so any split of the caller's requests gives the same bytes.
#pragma once
#include <cstdint>

#include "include/xmsolo/xmsolo.h"
#include "loader/loader.h"
#include "replay/player.h"

struct SeekMap;

struct xmsolo_player {
    Player player;
    Module* module;      // owned
    float* block;        // blockLength stereo float frames: the block being handed out
    int32_t blockFill;   // frames of block rendered so far
    int32_t blockRead;   // frames of block handed out
    float* scratch;      // blockLength stereo float frames where the levels are measured
    RenderOptions options;
    ChannelLevels levels[MAX_CHANNELS];  // of the block being handed out, when levelsOn
    bool levelsOn;
    TickMark* marks;     // the ticks of the current block, after the last one of the block before
    int64_t framesOut;   // frames handed out since the song's start
    TickMark startMark;  // the position until a frame is handed out after a restart or a seek
    int64_t restFrame;   // framesOut when the player was last restarted or moved by a seek
    int32_t passes;      // xmsolo_set_loops' setting
    SeekMap* seekMap;    // the first pass as charted by seeks (owned), null until the first seek
};

// Starts the song again from its beginning: playback state, voices, block, clock.
void RestartSong(xmsolo_player* p);
// Frames of the current block ready to hand out, rendering more of it (or the next block) when none are
// left. 0 once the song has ended.
int32_t ReadyFrames(xmsolo_player* p);
// The mark of the tick that holds frame (counted from the start): the last one that began at or before it.
const TickMark& MarkOfFrame(const xmsolo_player* p, int64_t frame);
// Forgets the chart of the song: after anything that changes how the song plays.
void ForgetSeekMap(xmsolo_player* p);
// Maps the loader's reason to the public code.
xmsolo_error PublicError(LoadError error);
