// What a public player handle holds: the engine's player record, the song it owns and the block being
// handed out. Rendering always runs in whole blocks of the player's block length, as the classic player
// does, so any split of the caller's requests gives the same bytes.
#pragma once
#include <cstdint>

#include "include/xmsolo/xmsolo.h"
#include "loader/loader.h"
#include "replay/player.h"

struct xmsolo_player {
    Player player;
    Module* module;      // owned
    float* block;        // blockLength stereo float frames: the block being handed out
    int32_t blockFill;   // frames of block rendered so far
    int32_t blockRead;   // frames of block handed out
    float* mutedMix;     // blockLength stereo float frames for muted channels
    TickMark* marks;     // the ticks of the current block, after the last one of the block before
    int64_t framesOut;   // frames handed out since the song's start
    TickMark startMark;  // the position before the first tick
    int32_t passes;      // xmsolo_set_loops' setting
};

// Starts the song again from its beginning: playback state, voices, block, clock.
void RestartSong(xmsolo_player* p);
// True while a seek that has played framesPlayed frames unheard since the song's start (and the engine's
// ticks so far) is within the bound of api/scan_budget.h; past it, the seek gives up.
bool WithinSeekBudget(const Player& engine, int64_t framesPlayed);
// Maps the loader's reason to the public code.
xmsolo_error PublicError(LoadError error);
