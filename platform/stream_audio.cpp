// The file player's output device on POSIX systems: straight on the PulseAudio server when one answers
// (it can replace audio it holds, so keys are heard at once), otherwise SDL2 audio, which reaches
// ALSA and the rest. SDL_AUDIODRIVER naming another driver than PulseAudio's goes to SDL2 at once.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pulse_device.h"
#include "platform/sdl_device.h"
#include "platform/stream_device.h"

namespace {

bool onPulse = false;
std::string lastError;

bool PulseWanted() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver == nullptr || *driver == '\0' || std::strcmp(driver, "pulseaudio") == 0 ||
           std::strcmp(driver, "pulse") == 0;
}

}  // namespace

bool DeviceOpen(int32_t rate) {
    lastError.clear();
    if (PulseWanted()) {
        if (pulse_device::Open(rate)) {
            onPulse = true;
            return true;
        }
        lastError = std::string("PulseAudio: ") + pulse_device::Error();
    }
    onPulse = false;
    if (sdl_device::Open(rate)) return true;
    lastError = std::string("SDL: ") + sdl_device::Error() + (lastError.empty() ? "" : "; " + lastError);
    return false;
}

void DevicePrepare(const int16_t* buffer, uint32_t bytes) {
    onPulse ? pulse_device::Prepare(buffer, bytes) : sdl_device::Prepare(buffer, bytes);
}
void DeviceWrite() { onPulse ? pulse_device::Write() : sdl_device::Write(); }
uint32_t DevicePosition() { return onPulse ? pulse_device::Position() : sdl_device::Position(); }
void DeviceReset() { onPulse ? pulse_device::Reset() : sdl_device::Reset(); }
void DeviceUnprepare() { onPulse ? pulse_device::Unprepare() : sdl_device::Unprepare(); }
void DeviceClose() { onPulse ? pulse_device::Close() : sdl_device::Close(); }
bool DeviceNotify(Event* event) { return onPulse ? pulse_device::Notify(event) : sdl_device::Notify(event); }
void DevicePause(bool paused) { onPulse ? pulse_device::Pause(paused) : sdl_device::Pause(paused); }
void DeviceLock() { onPulse ? pulse_device::Lock() : sdl_device::Lock(); }
void DeviceUnlock() { onPulse ? pulse_device::Unlock() : sdl_device::Unlock(); }
void DeviceReplay(uint32_t from) {
    if (onPulse) pulse_device::Replay(from);
}
const char* DeviceError() { return lastError.c_str(); }
