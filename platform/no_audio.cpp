// Output device of a build without an audio library (XMSOLO_AUDIO=OFF, e.g. the 32-bit Linux build
// that runs under an emulator): there is never a device, so playback plays nothing, as on a machine
// without a sound card. Only the open is ever called.
#include "platform/stream_device.h"

bool DeviceOpen(int32_t) { return false; }
void DevicePrepare(const int16_t*, uint32_t) {}
void DeviceWrite() {}
uint32_t DevicePosition() { return 0; }
void DeviceReset() {}
void DeviceUnprepare() {}
void DeviceClose() {}
bool DeviceNotify(Event*) { return false; }
void DevicePause(bool) {}
void DeviceLock() {}
void DeviceUnlock() {}
void DeviceReplay(uint32_t) {}
void DeviceWakeAt(uint32_t) {}  // the device signals nothing: the mixer thread wakes by time
const char* DeviceError() { return "this build has no audio output"; }
