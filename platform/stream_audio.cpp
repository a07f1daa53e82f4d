// The file player's output device on POSIX systems: SDL2 audio, the project's audio path there, which
// reaches PulseAudio, ALSA and the rest. SDL2 cannot take back what it and the sound server already
// hold, so a key is heard once they have played it: both are kept small, and the player's own ring,
// which it rewrites on a key, holds the depth that rides out a busy machine.
#include <string>

#include "platform/sdl_device.h"
#include "platform/stream_device.h"

namespace {

// 2048 frames a callback (46 ms at 44100 Hz) and a server queue of 100 ms, which is how long a key takes
// to be heard. The audio library's thread refills the server's queue a callback at a time once that much
// has been played, so the queue never holds much less than the difference (54 ms); that thread runs at
// real-time priority where the system grants it, so a busy machine does not make it late. Smaller, more
// frequent callbacks would wake it more often than the player may wake in all (the server's requests
// alone wake it about 50 times a second). The callbacks do not wake the mixer thread each (DeviceWakeAt).
constexpr sdl_device::Buffering STREAM_BUFFERING{2048, 100, true};

std::string lastError;

}  // namespace

bool DeviceOpen(int32_t rate) {
    lastError.clear();
    if (sdl_device::Open(rate, STREAM_BUFFERING)) return true;
    lastError = std::string("SDL: ") + sdl_device::Error();
    return false;
}

void DevicePrepare(const int16_t* buffer, uint32_t bytes) { sdl_device::Prepare(buffer, bytes); }
void DeviceWrite() { sdl_device::Write(); }
uint32_t DevicePosition() { return sdl_device::Position(); }
void DeviceReset() { sdl_device::Reset(); }
void DeviceUnprepare() { sdl_device::Unprepare(); }
void DeviceClose() { sdl_device::Close(); }
bool DeviceNotify(Event* event) { return sdl_device::Notify(event); }
void DeviceWakeAt(uint32_t position) { sdl_device::WakeAt(position); }
void DevicePause(bool paused) { sdl_device::Pause(paused); }
void DeviceLock() { sdl_device::Lock(); }
void DeviceUnlock() { sdl_device::Unlock(); }
void DeviceReplay(uint32_t from) { sdl_device::Skip(from); }
const char* DeviceError() { return lastError.c_str(); }
