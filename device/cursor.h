// The play cursor: which block of the ring the device is playing.
#pragma once
#include <cstdint>

#include "mixer/settings.h"

// The device counts bytes in 32 bits, which wrap after about 6 h 46 min of playing. The mixer
// thread keeps its own 64-bit count, advanced by the difference between successive readings, so
// the cursor moves on smoothly across the wrap.
struct DeviceClock {
    uint32_t lastReading;
    uint64_t bytesPlayed;
};

// Takes a new device reading (bytes since the device started) and returns the bytes played in all.
uint64_t AdvanceDeviceClock(DeviceClock* clock, uint32_t reading);

// The block under the play cursor after bytesPlayed bytes (four per stereo frame).
int32_t CursorBlock(uint64_t bytesPlayed, const MixSettings& mix);

// Milliseconds, rounded up, until a device that plays on at the mix rate takes the cursor out of the
// block it is in after bytesPlayed bytes: at least 1, at most one block's length.
int32_t MsUntilNextBlock(uint64_t bytesPlayed, const MixSettings& mix);
