// Playing one library player through the sound device: one looping ring of blocks that a mixer
// thread renders anew as soon as the device cursor has left them, and the song position each block
// was rendered at, so that what is shown is what is heard.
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
    int32_t order = 0;
    int32_t row = 0;
    int32_t speed = 0;
    int32_t bpm = 0;
    int64_t frame = 0;
    int32_t pass = 1;        // the pass of the song, from 1
    int64_t passFrame = 0;   // frames into that pass (to within a block after a restart)
    bool afterEnd = false;  // no frame of the song in the block: everything before it has been played
    // Per channel the mixed voice volume (0..127) while a sample sounds, the louder of the block's start
    // and end; 0 for a silent block (paused, after the end).
    uint8_t levels[XMSOLO_MAX_CHANNELS] = {};
    uint32_t muted = 0;      // bit c: channel c is muted
};

struct StreamPlayback {
    xmsolo_player* player = nullptr;
    // Held by the mixer thread while it renders and by the main thread around every other use of the
    // player (seek, mute, loops), so that the player is used by one thread at a time.
    std::mutex playerLock;
    int32_t rate = 0;
    int32_t blockFrames = 0;
    int32_t blockCount = 0;
    std::vector<int16_t> ring;          // blockCount * blockFrames stereo frames, looping on the device
    std::vector<BlockRecord> blocks;    // written only by the mixer thread (and before it starts)
    int32_t fillBlock = 0;              // the next block to render; mixer thread only
    int32_t renderedLoops = 0;          // the player's loop count before the last block; mixer thread only
    int64_t passStartFrame = 0;         // the frame the current pass began at; mixer thread only
    Event* wake = nullptr;
    bool deviceSignals = false;
    void* thread = nullptr;
    bool deviceOpen = false;

    std::atomic<bool> stopRequest{false};
    std::atomic<bool> paused{false};           // blocks are rendered as silence, the song waits
    std::atomic<int32_t> volumePercent{100};   // applied to rendered samples; 100 leaves them as they are

    // The block under the device cursor, published by the mixer thread for the main thread.
    std::atomic<int32_t> heardOrder{0};
    std::atomic<int32_t> heardRow{0};
    std::atomic<int32_t> heardSpeed{0};
    std::atomic<int32_t> heardBpm{0};
    std::atomic<int64_t> heardFrame{0};
    std::atomic<bool> heardEnd{false};  // the song's last frame has been played
    std::atomic<int32_t> heardPass{1};
    std::atomic<int64_t> heardPassFrame{0};
    std::atomic<uint8_t> heardLevels[XMSOLO_MAX_CHANNELS] = {};
    std::atomic<uint32_t> heardMuted{0};
};

// Opens the device and starts playing player from where it stands. False when no sound device
// could be opened (nothing is left running then).
bool StreamStart(StreamPlayback* playback, xmsolo_player* player, int32_t rate);
// Stops the device and the mixer thread and releases the device; the player stays open.
void StreamStop(StreamPlayback* playback);

// Scales 16-bit stereo samples by percent, clipping to the 16-bit range.
void ScaleSamples(int16_t* samples, size_t count, int32_t percent);
