// Starting and stopping playback, and the mixer thread that keeps the ring filled behind the device.
#include "classic/classic.h"
#include "device/cursor.h"
#include "replay/replay.h"

int32_t mixRate = DEFAULT_MIX_RATE;
int32_t bufferMs = DEFAULT_BUFFER_MS;

namespace {

Player classicPlayer;
ClassicPlayback classic{classicPlayer, {}};

void MixerThread() {
    ClassicPlayback& c = classic;
    c.threadFinished = 0;
    DeviceClock clock{0, 0};  // the device counts from 0 at DeviceWrite
    while (c.stopRequest == 0) {
        const uint64_t bytesPlayed = AdvanceDeviceClock(&clock, DevicePosition());
        const int32_t cursor = CursorBlock(bytesPlayed, c.player.mix);
        // Every block the cursor has left is rendered anew, one ring ahead of the device.
        while (c.ring.fillBlock != cursor) {
            c.mixerBusy = 1;
            RenderBlock(&c.player, &c.ring);
            const int32_t next = c.ring.playBlock + 1;
            c.ring.playBlock = next == c.player.mix.blockCount ? 0 : next;
            c.mixerBusy = 0;
        }
        // Asleep until the cursor is due to leave its block, or the device has moved on, or a stop
        // request; a device that says when it moves is not looked at before.
        EventWait(c.wake, c.deviceSignals ? WAIT_FOREVER : MsUntilNextBlock(bytesPlayed, c.player.mix));
    }
    c.threadFinished = 1;
}

}  // namespace

ClassicPlayback& Classic() { return classic; }

bool ModulePlay(Module* module) {
    if (module == nullptr) return false;
    ModuleStop(module);
    if (!StreamCallbacksRegistered()) return false;

    ClassicPlayback& c = classic;
    Player* player = &c.player;
    InitPlayer(player, module, mixRate);
    player->mix.bufferMs = bufferMs;
    DeriveMixSettings(&player->mix);
    ResetPlayback(player);
    // Out of memory: back to Idle rather than playing from a ring that is not there.
    if (!AllocateBlockInfo(&c.ring, player)) {
        ModuleStop(module);
        return false;
    }
    if (!DeviceOpen(player->mix.mixRate)) return false;  // Half-started: ModuleStop cleans up
    c.deviceOpen = true;
    // Made once and kept: the playback is one static object that lives as long as the process.
    if (c.wake == nullptr) c.wake = EventCreate();
    c.deviceSignals = c.wake != nullptr && DeviceNotify(c.wake);
    if (!AllocateOutputBuffer(&c.ring, player)) {
        ModuleStop(module);
        return false;
    }
    const uint32_t bufferBytes = static_cast<uint32_t>(player->mix.bufferLength) * 4;
    DevicePrepare(c.ring.outputBuffer, bufferBytes);
    if (!AllocateMixArea(&c.ring, player)) {
        ModuleStop(module);
        return false;
    }

    // The whole ring, blocks 0 to blockCount - 1, before the device starts playing it.
    do {
        RenderBlock(player, &c.ring);
    } while (c.ring.fillBlock != 0);
    DeviceWrite();

    c.stopRequest = 0;
    c.mixerThread = ThreadStart(MixerThread);
    return true;
}

bool ModuleStop(Module* module) {
    if (module == nullptr) return false;
    ClassicPlayback& c = classic;
    // The stop request is written before the flags are read; either the mixer thread sees it before
    // rendering anything, or this thread sees the mixer thread inside its loop and waits.
    c.stopRequest = 1;
    EventSignal(c.wake);  // a sleeping mixer thread wakes and sees the request at once
    while (c.mixerBusy != 0) {
    }
    if (c.mixerThread != nullptr) {
        // Joining waits for the thread to leave its loop, also one that had not yet begun when the
        // request was raised, and releases its handle.
        ThreadJoin(c.mixerThread);
        c.mixerThread = nullptr;
    }
    FreeMixArea(&c.ring);
    if (c.deviceOpen) DeviceReset();  // the looping buffer must stop being read before it is freed
    if (c.ring.outputBuffer != nullptr) {
        DeviceUnprepare();
        FreeOutputBuffer(&c.ring);
    }
    c.player.module = nullptr;
    FreeBlockInfo(&c.ring);
    if (c.deviceOpen) {
        DeviceClose();
        c.deviceOpen = false;
    }
    c.ring.fillBlock = 0;
    c.ring.playBlock = 0;
    return true;
}
