// The file player's output device on POSIX systems: SDL2 audio, the project's audio path there, which
// reaches PulseAudio, ALSA and the rest. SDL2 cannot take back what the sound server already holds, so a
// key is heard once the server has played what it had queued.
#include <string>

#include "platform/sdl_device.h"
#include "platform/stream_device.h"

namespace {

std::string lastError;

}  // namespace

bool DeviceOpen(int32_t rate) {
    lastError.clear();
    if (sdl_device::Open(rate)) return true;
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
void DevicePause(bool paused) { sdl_device::Pause(paused); }
void DeviceLock() { sdl_device::Lock(); }
void DeviceUnlock() { sdl_device::Unlock(); }
// The buffer is what the device reads from: rewriting it is all a replay needs here.
void DeviceReplay(uint32_t) {}
const char* DeviceError() { return lastError.c_str(); }
