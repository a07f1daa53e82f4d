/*
 * Implements the device calls on the single global testDevice record, so the test, not hardware,
 * decides when bytes count as played. DevicePrepare records the caller's buffer, and DeviceWrite
 * snapshots it and starts playing from offset 0. The test then calls PlayBytes to consume that
 * buffer as a ring and advance position. DevicePosition reports the position and counts each read,
 * and WaitForMixerPass watches that count to learn that the mixer thread has run. Each open,
 * prepare, write, reset, unprepare and close call appends one letter to calls, so a test can check
 * their order.
 */
#include "tests/playback/test_device.h"

#include <cstring>

#include "platform/platform.h"

TestDevice testDevice;

// Clears every field, including the call letters and the ring snapshot, so one test's calls never
// show in the next.
void ResetTestDevice() {
    testDevice.failOpen = false;
    testDevice.position = 0;
    testDevice.positionReads = 0;
    testDevice.open = false;
    testDevice.playing = false;
    testDevice.signals = false;
    testDevice.event = nullptr;
    testDevice.rate = 0;
    testDevice.buffer = nullptr;
    testDevice.bufferBytes = 0;
    testDevice.readOffset = 0;
    testDevice.ringAtWrite.clear();
    testDevice.calls.clear();
}

bool PlayBytes(uint32_t bytes, std::vector<uint8_t>* played) {
    if (!testDevice.playing || testDevice.buffer == nullptr || testDevice.bufferBytes == 0) return false;
    const auto* ring = reinterpret_cast<const uint8_t*>(testDevice.buffer);
    // Copies in runs cut at the ring's end: with bufferBytes 1000, readOffset 900 and 250 bytes,
    // runs of 100 and 150 leave readOffset at 150.
    for (uint32_t done = 0; done < bytes;) {
        uint32_t run = testDevice.bufferBytes - testDevice.readOffset;
        if (run > bytes - done) run = bytes - done;
        if (played != nullptr) played->insert(played->end(), ring + testDevice.readOffset, ring + testDevice.readOffset + run);
        done += run;
        testDevice.readOffset = (testDevice.readOffset + run) % testDevice.bufferBytes;
    }
    // Position counts bytes since DeviceWrite, not the ring offset, so it grows past bufferBytes.
    testDevice.position.fetch_add(bytes);
    if (testDevice.signals) EventSignal(testDevice.event);
    return true;
}

bool WaitForMixerPass() {
    // The first read counted after this point may belong to a pass that began earlier; the one
    // after it begins a pass that has surely seen the current position, and the read after that
    // one ends it.
    const uint64_t start = testDevice.positionReads.load();
    for (int waited = 0; waited < 10000; ++waited) {
        if (testDevice.positionReads.load() >= start + 3) return true;
        SleepMs(1);
    }
    return false;
}

bool DeviceOpen(int32_t rate) {
    if (testDevice.failOpen) {
        testDevice.calls += 'f';
        return false;
    }
    testDevice.calls += 'o';
    testDevice.rate = rate;
    testDevice.open = true;
    return true;
}

void DevicePrepare(const int16_t* buffer, uint32_t bytes) {
    testDevice.calls += 'p';
    testDevice.buffer = buffer;
    testDevice.bufferBytes = bytes;
}

void DeviceWrite() {
    testDevice.calls += 'w';
    // Keeps bufferBytes / 2 int16_t samples as they stood when playback began.
    testDevice.ringAtWrite.assign(testDevice.buffer, testDevice.buffer + testDevice.bufferBytes / 2);
    testDevice.readOffset = 0;
    testDevice.position = 0;
    testDevice.playing = true;
}

uint32_t DevicePosition() {
    // The position is loaded before the read is counted, so a counted read has always taken its
    // value.
    const uint32_t position = testDevice.position.load();
    testDevice.positionReads.fetch_add(1);
    return position;
}

bool DeviceNotify(Event* event) {
    // Only a signalling device keeps the event, and the result tells the caller whether it will be
    // signalled.
    testDevice.event = testDevice.signals ? event : nullptr;
    return testDevice.signals;
}

void DeviceReset() {
    testDevice.calls += 'r';
    testDevice.playing = false;
}

void DeviceUnprepare() {
    testDevice.calls += 'u';
    testDevice.buffer = nullptr;
    testDevice.bufferBytes = 0;
}

void DeviceClose() {
    testDevice.calls += 'c';
    testDevice.event = nullptr;
    testDevice.open = false;
}
