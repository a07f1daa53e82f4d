// The classic player's operations: register stream callbacks, load a module, play it through the
// device, ask what is heard, stop and free. They work on one static playback; the engine underneath
// takes its player record as an argument.
#pragma once
#include <atomic>
#include <cstdint>

#include "device/ring.h"
#include "loader/module.h"
#include "loader/stream.h"
#include "platform/platform.h"
#include "replay/player.h"

// A null callback unregisters all five.
void SetStreamCallbacks(OpenCallback open, CloseCallback close, ReadCallback read, SeekCallback seek,
                        TellCallback tell);
// True when all five callbacks are registered.
bool StreamCallbacksRegistered();
// The registered table (all null when nothing is registered).
const StreamCallbacks* RegisteredStreamCallbacks();

// Loads name through the registered callbacks and installs the sequencer as its tick handler; null on
// failure. ModuleFree stops any playback and releases the module.
Module* ModuleLoad(const void* name, SampleLoadCallback sampleLoadCallback);
bool ModuleFree(Module* module);

bool ModulePlay(Module* module);
bool ModuleStop(Module* module);

int ModuleCurrentOrder(Module* module);
int ModuleCurrentRow(Module* module);
int ModuleCurrentTime(Module* module);

// For a host that waits for an order to be heard: 0 when ModuleCurrentOrder reports order now;
// WAIT_FOREVER when the heard position cannot change (nothing plays); otherwise milliseconds that
// surely pass before it is heard, at least 1, judged from the blocks already rendered.
int32_t ModuleMsUntilOrderHeard(Module* module, int order);

// The one playback behind these operations. Besides the ring's block indices, the mixer thread and the
// caller's thread share the three flags; the rest is touched by one thread at a time.
struct ClassicPlayback {
    Player& player;  // a zero-filled object of its own, so the program file need not carry it
    Ring ring;
    std::atomic<uint8_t> stopRequest{0};
    std::atomic<uint8_t> mixerBusy{0};
    std::atomic<uint8_t> threadFinished{1};  // no thread is running
    bool deviceOpen = false;  // touched only by the thread that calls ModulePlay and ModuleStop
    ThreadHandle mixerThread = nullptr;
    // Wakes the mixer thread: signalled by ModuleStop, and by a device that reports each step of its
    // position. Both are set before the thread starts and read by it.
    Event* wake = nullptr;
    bool deviceSignals = false;
};

// The compiled-in settings every ModulePlay starts from.
extern int32_t mixRate;   // output frames per second
extern int32_t bufferMs;  // half the ring, in milliseconds

// For tests and tools that look inside the classic playback.
ClassicPlayback& Classic();
