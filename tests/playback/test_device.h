// A stand-in output device for deterministic tests of the ring and the cursor: the test itself sets
// how many bytes have been played, and can take the played bytes out of the ring as a device would.
// It replaces only the device; threads and sleeping are the real ones.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct TestDevice {
    std::atomic<bool> failOpen{false};
    std::atomic<uint32_t> position{0};        // bytes played since DeviceWrite, as the device counts them
    std::atomic<uint64_t> positionReads{0};   // DevicePosition calls so far
    std::atomic<bool> open{false};
    std::atomic<bool> playing{false};
    // A device that reports each step of its position (as a callback-driven one does) instead of one
    // that is read when due.
    bool signals = false;
    struct Event* event = nullptr;  // what DeviceNotify asked to be signalled
    // Touched only on the caller's thread.
    int32_t rate = 0;
    const int16_t* buffer = nullptr;
    uint32_t bufferBytes = 0;
    uint32_t readOffset = 0;            // byte of the buffer the device plays next
    std::vector<int16_t> ringAtWrite;   // the buffer as it was when playing started
    std::string calls;                  // one letter per device call: o(pen) f(ailed open) p w r u c
                                        // (DeviceNotify is not listed)
};

extern TestDevice testDevice;

// Forgets all earlier calls; the device must be closed.
void ResetTestDevice();

// Plays bytes of the ring as a device does: copies them out (appending to played, when given),
// then advances the position and, as a signalling device, signals the step. Returns false if the
// device is not playing.
bool PlayBytes(uint32_t bytes, std::vector<uint8_t>* played = nullptr);

// Waits until the mixer thread has finished a whole pass begun after this call, so that it has seen
// the position set before it; false after 10 s without such a pass.
bool WaitForMixerPass();
