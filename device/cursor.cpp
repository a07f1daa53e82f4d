#include "device/cursor.h"

uint64_t AdvanceDeviceClock(DeviceClock* clock, uint32_t reading) {
    // Unsigned subtraction gives the true step even when the reading has wrapped past 2^32.
    clock->bytesPlayed += static_cast<uint32_t>(reading - clock->lastReading);
    clock->lastReading = reading;
    return clock->bytesPlayed;
}

int32_t CursorBlock(uint64_t bytesPlayed, const MixSettings& mix) {
    const uint64_t frames = bytesPlayed / 4;
    return static_cast<int32_t>(frames % static_cast<uint64_t>(mix.bufferLength) /
                                static_cast<uint64_t>(mix.blockLength));
}
