// One playback's state: the song it plays, its channels and voices, its output settings and its clock.
// Every operation of the replay engine and the block renderer takes the player it acts on, so any
// number of players can render side by side, each on one thread at a time.
#pragma once
#include <cstdint>

#include "loader/module.h"
#include "mixer/render_options.h"
#include "mixer/settings.h"
#include "mixer/voice.h"
#include "replay/channel.h"

// Which rules play the song: the classic subset of effects, or every XM effect as FastTracker 2 plays
// them. Zero (classic) is what a zero-filled player record gets.
enum EffectSet : uint8_t { EFFECTS_CLASSIC = 0, EFFECTS_FULL = 1 };

// The rule a table of per-set rules holds for a set; a set the table does not know plays by the classic
// rules. A program that only ever plays by the classic set (the classic player's size build, whose
// player record is never given another) defines XMSOLO_CLASSIC_EFFECTS_ONLY, so that the full set's
// rules stay out of it.
template <typename Rule, unsigned Count>
Rule RuleOfSet(const Rule (&rules)[Count], EffectSet set) {
#ifdef XMSOLO_CLASSIC_EFFECTS_ONLY
    (void)set;
    return rules[EFFECTS_CLASSIC];
#else
    return rules[set < Count ? set : EFFECTS_CLASSIC];
#endif
}

// Song-wide state of the full effect set: what the current row asked of the position.
struct FullSongState {
    uint8_t delayRows;      // pattern delay given on this row: repeats still to be set up
    uint8_t delayLeft;      // repeats of the current row still to come
    int16_t breakRow;       // row the next pattern (or a pattern loop) starts at
    bool loopJump;          // a pattern loop sends the song back to breakRow
    bool orderJump;         // a position jump or pattern break leaves the pattern
    bool positionJump;      // the next order follows jumpOrder instead of the current one
    int16_t jumpOrder;
};

// Where the song stood when a tick began: kept for a renderer's caller that needs the position of any
// frame it has been given, not only of the last one rendered.
struct TickMark {
    int64_t frame;  // the tick's first frame, counted from play start
    int16_t order;
    int16_t row;
    int16_t tick;
    int16_t speed;
    int32_t bpm;
    bool rowStart;  // the tick reads a row of the pattern (not a pattern delay's repeat of one)
};

struct Player {
    Module* module;
    EffectSet effects;
    // Only the song's timing is wanted (a duration scan): ticks that read no row run no effects, since
    // nothing they do moves the song on.
    bool timingOnly;
    FullSongState full;
    MixSettings mix;
    // Frames rendered since play start; the module's timeMs is derived from it so the clock never drifts.
    int64_t renderedFrames;
    // Ticks run since play start: what scanning a song costs, whatever the frames they last.
    int64_t ticksRun;
    // Song ends seen so far: row ticks that move the song back to the same or an earlier order.
    int32_t songEnds;
    int64_t lastSongEndFrame;  // the frame the last of them began at, -1 before the first
    // Rendering stops in front of the song end that makes songEnds reach this; 0 never stops.
    int32_t stopAtSongEnd;
    // Set once rendering has stopped there; the renderer then renders nothing more.
    bool ended;
    // Rendering stops in front of the row tick that enters this order (-1: never), and sets reachedOrder.
    int32_t stopAtOrder;
    bool reachedOrder;
    // Channels whose voices move on without being mixed (bit k: channel k); only the mixer below mutes.
    uint32_t mutedChannels;
    // The mixing of a player with mutes, levels or render options (see mixer/render_options.h); null
    // mixes every voice plainly, as the classic player does.
    void (*mixer)(Player* player, float* dest, int32_t frames);
    RenderOptions* options;  // null: today's rendering
    ChannelLevels* levels;   // MAX_CHANNELS records summed over the frames since they were cleared; null: none
    float* scratch;          // at least as many stereo frames as one render call asks for, for the levels
    // When not null, one mark per tick is appended while tickMarkCount < tickMarkCapacity.
    TickMark* tickMarks;
    int32_t tickMarkCapacity;
    int32_t tickMarkCount;
    // Per channel: the frame of the last note start (-1 before the first) and the notes started.
    int64_t triggerFrame[MAX_CHANNELS];
    uint32_t triggerCount[MAX_CHANNELS];
    Channel channels[MAX_CHANNELS];
    Voice voices[VOICE_SLOTS];
};

// A player for module (which it does not own) at the given rate, with the compiled-in ring length.
// Playback is not reset; ResetPlayback does that.
void InitPlayer(Player* player, Module* module, int32_t mixRate);
