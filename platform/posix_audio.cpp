// The output device of the player on POSIX systems: SDL2 audio (platform/sdl_device.cpp).
#include "platform/platform.h"
#include "platform/sdl_device.h"

namespace {

// Callbacks of 4096 frames (93 ms at 44100 Hz), and the mixer thread wakes once per callback: fewer,
// larger requests keep the sound server and the audio library's thread asleep. The server keeps well
// over one callback queued, so that a callback that comes late on a loaded machine still finds it
// playing; the ring runs two seconds ahead of the device, so the depth costs nothing but lets the
// server sleep.
constexpr sdl_device::Buffering PLAYER_BUFFERING{4096, 250, false};

}  // namespace

bool DeviceOpen(int32_t rate) { return sdl_device::Open(rate, PLAYER_BUFFERING); }
void DevicePrepare(const int16_t* buffer, uint32_t bytes) { sdl_device::Prepare(buffer, bytes); }
void DeviceWrite() { sdl_device::Write(); }
uint32_t DevicePosition() { return sdl_device::Position(); }
void DeviceReset() { sdl_device::Reset(); }
void DeviceUnprepare() { sdl_device::Unprepare(); }
void DeviceClose() { sdl_device::Close(); }
bool DeviceNotify(Event* event) { return sdl_device::Notify(event); }
