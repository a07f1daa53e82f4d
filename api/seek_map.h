// A chart of the song's first pass, made while seeks play it unheard: the replay state at regular block
// starts, and the frame at which each order and each row is first entered. A seek restores the nearest
// state at or before its target and plays on from there, so after the first seek has charted the way,
// any seek costs about the rendering of one stretch between two states.
#pragma once
#include <cstdint>

#include "replay/player.h"

// Everything rendering changes in the engine; settings, mutes and buffers stay out, so a restore keeps
// the caller's current choices.
struct ReplayState {
    Module song;  // the module record: its playback fields (the song data it points to is shared)
    FullSongState full;
    int64_t renderedFrames;
    int32_t songEnds;
    int64_t lastSongEndFrame;
    int64_t triggerFrame[MAX_CHANNELS];
    uint32_t triggerCount[MAX_CHANNELS];
    Channel channels[MAX_CHANNELS];
    Voice voices[MIXED_VOICES];  // the slots past these are never used
};

void SaveReplayState(const Player& player, ReplayState* state);
// Into the player the state was saved from (channels point at its own voices).
void RestoreReplayState(Player* player, const ReplayState& state);

struct SeekPoint {
    int64_t frame;      // a block start, counted from the song's start
    TickMark lastMark;  // the tick that holds the frame before it
    bool hasMark;
    ReplayState state;
};

// About one second apart at first; when the points run out, every other one goes and the rest stay twice
// as far apart, so a long song costs no more memory than a short one (about 3.5 MB at most).
constexpr int32_t MAX_SEEK_POINTS = 256;
constexpr int32_t ROW_SLOTS = 256;
constexpr int32_t ORDER_SLOTS = 256;

struct SeekMap {
    SeekPoint* points;  // by frame, ascending
    int32_t count;
    int32_t capacity;
    int32_t orders;      // orders rowStarts has room for
    int32_t blockLength;
    int32_t blocksApart;
    int64_t charted;     // every tick that begins before this frame is recorded below
    bool passCharted;    // the first pass ends at passFrames, inside the charted part
    int64_t passFrames;
    int64_t orderStarts[ORDER_SLOTS];  // first frame of each order, -1 when not met (yet)
    int64_t* rowStarts;                // [order * ROW_SLOTS + row]: first frame the row is read, or -1
};

// A map for a song of songLength orders; null when there is no memory.
SeekMap* NewSeekMap(int32_t songLength, int32_t blockLength, int32_t mixRate);
void FreeSeekMap(SeekMap* map);
// The last point at or before frame, or null.
const SeekPoint* PointAtOrBefore(const SeekMap& map, int64_t frame);
// Offers the state at a block start (frame); kept when it falls on the map's spacing past its last point.
void OfferPoint(SeekMap* map, int64_t frame, const Player& player, const TickMark* lastMark);
// Records the orders and rows entered by the marked ticks that begin at or after the charted frame.
void ChartTicks(SeekMap* map, const TickMark* marks, int32_t count);
