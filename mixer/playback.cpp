// Starting and stopping playback, and the mixer thread that keeps the ring filled behind the device.
#include "mixer/playback.h"

#include "loader/stream.h"
#include "mixer/cursor.h"
#include "mixer/render.h"
#include "mixer/settings.h"
#include "mixer/voice.h"
#include "platform/platform.h"
#include "replay/replay.h"

std::atomic<int32_t> playBlock{0};
std::atomic<uint8_t> stopRequest{0};
std::atomic<uint8_t> mixerBusy{0};
std::atomic<uint8_t> threadFinished{1};

namespace {

// Touched only by the thread that calls ModulePlay and ModuleStop.
bool deviceOpen = false;
ThreadHandle mixerThread = nullptr;

void MixerThread() {
    threadFinished = 0;
    DeviceClock clock{0, 0};  // the device counts from 0 at DeviceWrite
    while (stopRequest == 0) {
        const int32_t cursor = CursorBlock(AdvanceDeviceClock(&clock, DevicePosition()));
        // Every block the cursor has left is rendered anew, one ring ahead of the device.
        while (fillBlock != cursor) {
            mixerBusy = 1;
            RenderBlock();
            const int32_t next = playBlock + 1;
            playBlock = next == blockCount ? 0 : next;
            mixerBusy = 0;
        }
        SleepMs(5);
    }
    threadFinished = 1;
}

}  // namespace

bool ModulePlay(Module* module) {
    if (module == nullptr) return false;
    ModuleStop(module);
    if (!StreamCallbacksRegistered()) return false;

    DeriveMixSettings();
    ResetVoices();
    ResetPlayback(module);
    currentModule = module;
    // Out of memory: back to Idle rather than playing from a ring that is not there.
    if (!AllocateBlockInfo()) {
        ModuleStop(module);
        return false;
    }
    if (!DeviceOpen(mixRate)) return false;  // Half-started: ModuleStop cleans up
    deviceOpen = true;
    if (!AllocateOutputBuffer()) {
        ModuleStop(module);
        return false;
    }
    const uint32_t bufferBytes = static_cast<uint32_t>(bufferLength) * 4;
    DevicePrepare(outputBuffer, bufferBytes);
    if (!AllocateMixArea()) {
        ModuleStop(module);
        return false;
    }

    // The whole ring, blocks 0 to blockCount - 1, before the device starts playing it.
    do {
        RenderBlock();
    } while (fillBlock != 0);
    DeviceWrite();

    stopRequest = 0;
    mixerThread = ThreadStart(MixerThread);
    return true;
}

bool ModuleStop(Module* module) {
    if (module == nullptr) return false;
    // The stop request is written before the flags are read; either the mixer thread sees it before
    // rendering anything, or this thread sees the mixer thread inside its loop and waits.
    stopRequest = 1;
    while (mixerBusy != 0) {
    }
    if (mixerThread != nullptr) {
        while (threadFinished == 0) SleepMs(10);
        // Joining also covers a thread that had not yet begun when the request was raised, and
        // releases its handle.
        ThreadJoin(mixerThread);
        mixerThread = nullptr;
    }
    FreeMixArea();
    if (deviceOpen) DeviceReset();  // the looping buffer must stop being read before it is freed
    if (outputBuffer != nullptr) {
        DeviceUnprepare();
        FreeOutputBuffer();
    }
    currentModule = nullptr;
    FreeBlockInfo();
    if (deviceOpen) {
        DeviceClose();
        deviceOpen = false;
    }
    fillBlock = 0;
    playBlock = 0;
    return true;
}
