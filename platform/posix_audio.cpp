// The output device of the player on POSIX systems: SDL2 audio (platform/sdl_device.cpp).
#include "platform/platform.h"
#include "platform/sdl_device.h"

bool DeviceOpen(int32_t rate) { return sdl_device::Open(rate); }
void DevicePrepare(const int16_t* buffer, uint32_t bytes) { sdl_device::Prepare(buffer, bytes); }
void DeviceWrite() { sdl_device::Write(); }
uint32_t DevicePosition() { return sdl_device::Position(); }
void DeviceReset() { sdl_device::Reset(); }
void DeviceUnprepare() { sdl_device::Unprepare(); }
void DeviceClose() { sdl_device::Close(); }
bool DeviceNotify(Event* event) { return sdl_device::Notify(event); }
