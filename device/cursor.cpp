/*
 * Turns 32-bit device byte readings into a running 64-bit count of bytes played, and then into the
 * ring block under the cursor and the wait until the cursor leaves it. Four bytes make one frame,
 * and the cursor's place in the ring is the frame count modulo bufferLength.
 */
#include "device/cursor.h"

uint64_t AdvanceDeviceClock(DeviceClock* clock, uint32_t reading) {
    // Unsigned subtraction gives the true step even when the reading has wrapped past 2^32.
    clock->bytesPlayed += static_cast<uint32_t>(reading - clock->lastReading);
    clock->lastReading = reading;
    return clock->bytesPlayed;
}

int32_t CursorBlock(uint64_t bytesPlayed, const MixSettings& mix) {
    const uint64_t frames = bytesPlayed / 4;
    // With bufferLength 4096 and blockLength 1024, 20000 bytes are 5000 frames; that is 904 frames
    // into the ring, which is block 0.
    return static_cast<int32_t>(frames % static_cast<uint64_t>(mix.bufferLength) /
                                static_cast<uint64_t>(mix.blockLength));
}

int32_t MsUntilNextBlock(uint64_t bytesPlayed, const MixSettings& mix) {
    constexpr uint64_t MS_PER_SECOND = 1000;
    const uint64_t frames = bytesPlayed / 4;
    const uint64_t intoBlock = frames % static_cast<uint64_t>(mix.bufferLength) % static_cast<uint64_t>(mix.blockLength);
    const uint64_t left = static_cast<uint64_t>(mix.blockLength) - intoBlock;
    const uint64_t rate = static_cast<uint64_t>(mix.mixRate);
    const uint64_t ms = (left * MS_PER_SECOND + rate - 1) / rate;
    return ms < 1 ? 1 : static_cast<int32_t>(ms);
}
