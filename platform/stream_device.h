// What a file player needs of the output device beyond platform.h: pausing at once, and taking back
// audio the sound system holds but has not played yet, so that a key is heard without delay while the
// buffers stay deep enough for few wake-ups.
#pragma once
#include <cstdint>

#include "platform/platform.h"

// Stops (true) or resumes (false) playing at once, keeping everything the device holds: nothing is
// lost or repeated. The position does not move while paused.
void DevicePause(bool paused);

// Held around rewriting the buffer at or after the position: the device reads nothing meanwhile.
void DeviceLock();
void DeviceUnlock();

// Call with the lock held, after rewriting the buffer from byte position from (as DevicePosition
// counts, at or after the position) on: the new bytes are heard as soon as the device can. A device
// that reads the buffer ahead of what it plays goes on at from at once, skipping what lies before it
// (the position moves there); one that plays the buffer itself does nothing.
void DeviceReplay(uint32_t from);

// After DeviceNotify succeeded: the event is signalled only once the position (as DevicePosition counts)
// has reached position, then at every step until the next call; so the mixer thread wakes when the
// ring needs it, not at every step of a device with small steps.
void DeviceWakeAt(uint32_t position);

// The audio layer's own words on why the last DeviceOpen failed ("" when it gave none).
const char* DeviceError();
