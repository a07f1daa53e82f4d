// Playing library players through the sound device: one looping ring of blocks that a mixer thread
// renders anew as soon as the device cursor has left them, and the song position each block was
// rendered at, so that what is shown is what is heard. A queued next player follows in the same block
// as the current one ends, so a list plays without a gap; a change the listener asks for (a jump,
// another file, the volume) rewrites what is queued and is heard at once.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "include/xmsolo/xmsolo.h"

struct Event;

// The song position at the start of one block and what its channels play, as the mixer thread
// rendered it.
struct BlockRecord {
    int32_t serial = 0;      // which player (the caller's number for it) the block starts in
    int32_t order = 0;
    int32_t row = 0;
    int32_t speed = 0;
    int32_t bpm = 0;
    int64_t frame = 0;
    double seconds = 0;      // the song's time there, for going back to it
    int32_t pass = 1;        // the pass of the song, from 1
    int64_t passFrame = 0;   // frames into that pass (to within a block after a restart)
    bool afterEnd = false;  // no frame of any song in the block: everything before it has been played
    // Per channel the peak of what it added to the block, on a scale of 0 (silent, or 48 dB or more below
    // full scale) to 127 (full scale); 0 after the end. Measured only where the player was asked to.
    uint8_t levels[XMSOLO_MAX_CHANNELS] = {};
    uint32_t muted = 0;      // bit c: channel c is muted
};

struct StreamPlayback {
    // Held by the mixer thread while it renders and by the main thread around every other use of the
    // players and of the fields below it (seek, mute, loops, the queue).
    std::mutex playerLock;
    xmsolo_player* player = nullptr;   // the player being rendered
    int32_t serial = 0;
    xmsolo_player* next = nullptr;     // follows player without a gap once it ends
    int32_t nextSerial = 0;
    std::vector<xmsolo_player*> retired;  // players left behind by the mixer thread, for the owner to close

    int32_t rate = 0;
    int32_t blockFrames = 0;
    int32_t blockCount = 0;
    std::vector<int16_t> ring;          // blockCount * blockFrames stereo frames, looping on the device
    std::vector<int16_t> songRing;      // the same frames before the volume is applied
    std::vector<BlockRecord> blocks;
    // The first blocks of a change, rendered before they take their place in the ring.
    std::vector<int16_t> stageSong;
    std::vector<int16_t> stageOut;
    std::vector<BlockRecord> stageBlocks;
    int32_t fillBlock = 0;              // the next block to render
    int32_t renderedLoops = 0;          // the player's loop count before the last block
    int64_t passStartFrame = 0;         // the frame the current pass began at
    uint32_t lastReading = 0;           // the device position last read
    uint64_t bytesPlayed = 0;           // 64-bit so the cursor moves on across the device's 32-bit wrap
    Event* wake = nullptr;
    bool deviceSignals = false;
    void* thread = nullptr;
    bool deviceOpen = false;

    std::atomic<bool> stopRequest{false};
    std::atomic<bool> paused{false};           // the device is held; the song waits where it is
    std::atomic<int32_t> volumePercent{100};   // applied to rendered samples; 100 leaves them as they are

    // The block under the device cursor, published by StreamUpdateHeard.
    std::atomic<int32_t> heardSerial{0};
    std::atomic<int32_t> heardOrder{0};
    std::atomic<int32_t> heardRow{0};
    std::atomic<int32_t> heardSpeed{0};
    std::atomic<int32_t> heardBpm{0};
    std::atomic<int64_t> heardFrame{0};
    std::atomic<bool> heardEnd{false};  // the last frame of the last song has been played
    std::atomic<int32_t> heardPass{1};
    std::atomic<int64_t> heardPassFrame{0};
    std::atomic<uint8_t> heardLevels[XMSOLO_MAX_CHANNELS] = {};
    std::atomic<uint32_t> heardMuted{0};
};

// Opens the device and starts playing player (numbered serial) from where it stands, at rate Hz. False
// when no sound device could be opened (nothing is left running then).
bool StreamStart(StreamPlayback* playback, xmsolo_player* player, int32_t serial, int32_t rate);
// Stops the device and the mixer thread and releases the device; the players stay open.
void StreamStop(StreamPlayback* playback);

// With playerLock held: publishes the block under the device cursor as the one heard (the heard* fields).
void StreamUpdateHeard(StreamPlayback* p);
// With playerLock held: drops everything queued after the block being heard and renders it again from
// where the player now stands (after a jump or another player); the device goes on with it at once,
// leaving the rest of the block being heard.
void StreamRenderAgain(StreamPlayback* playback);
// With playerLock held: renders again the block being heard and everything after it from the same point
// of the song, so that a changed setting of the player (a mute) is heard from the very frame the device
// is at. Does nothing where that point cannot be found again exactly (a later pass, or another song).
void StreamRenderAgainFromHeard(StreamPlayback* playback);
// With playerLock held: applies the volume anew to everything the device has yet to read.
void StreamScaleAgain(StreamPlayback* playback);
// Holds or resumes the device at once; nothing is lost or repeated.
void StreamPause(StreamPlayback* playback, bool paused);

// Scales 16-bit stereo samples by percent, clipping to the 16-bit range.
void ScaleSamples(int16_t* samples, size_t count, int32_t percent);
