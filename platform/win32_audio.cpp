// Output device on the Windows waveform-audio API: one prepared header whose buffer loops without end.
#include <windows.h>
#include <mmsystem.h>

#include "platform/stream_device.h"

namespace {

HWAVEOUT outputDevice = nullptr;
bool deviceOpen = false;
WAVEHDR waveHeader{};
uint32_t lastPosition = 0;  // the latest reading the device gave in bytes
char lastError[MAXERRORLENGTH] = "";  // the system's words on the last open that failed

}  // namespace

bool DeviceOpen(int32_t rate) {
    if (deviceOpen) return false;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.cbSize = 0;
    const MMRESULT opened = waveOutOpen(&outputDevice, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (opened != MMSYSERR_NOERROR) {
        // Only the file player reports why; the classic player's size build (XMSOLO_CLASSIC_PLAYER_ONLY)
        // never asks, so it neither imports nor keeps the words.
#ifndef XMSOLO_CLASSIC_PLAYER_ONLY
        if (waveOutGetErrorTextA(opened, lastError, sizeof lastError) != MMSYSERR_NOERROR) lastError[0] = '\0';
#endif
        outputDevice = nullptr;
        return false;
    }
    deviceOpen = true;
    lastPosition = 0;
    return true;
}

void DevicePrepare(const int16_t* buffer, uint32_t bytes) {
    if (!deviceOpen) return;
    waveHeader = WAVEHDR{};
    waveHeader.lpData = reinterpret_cast<LPSTR>(const_cast<int16_t*>(buffer));
    waveHeader.dwBufferLength = bytes;
    waveHeader.dwBytesRecorded = 0;
    waveHeader.dwUser = 0;
    waveHeader.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    waveHeader.dwLoops = 0xffffffffu;  // the single buffer repeats for as long as the device plays
    waveOutPrepareHeader(outputDevice, &waveHeader, sizeof(WAVEHDR));
}

void DeviceWrite() {
    if (!deviceOpen) return;
    lastPosition = 0;
    waveOutWrite(outputDevice, &waveHeader, sizeof(WAVEHDR));
}

uint32_t DevicePosition() {
    if (!deviceOpen) return lastPosition;
    MMTIME time{};
    time.wType = TIME_BYTES;
    // A failed reading, or one in a unit that cannot be turned into bytes, leaves the position
    // where it was: the cursor then waits instead of jumping.
    if (waveOutGetPosition(outputDevice, &time, sizeof(MMTIME)) != MMSYSERR_NOERROR) return lastPosition;
    if (time.wType == TIME_BYTES) {
        lastPosition = time.u.cb;
    } else if (time.wType == TIME_SAMPLES) {
        lastPosition = time.u.sample * 4;
    }
    return lastPosition;
}

// The position moves on with the hardware and is read when due; the device never calls back.
bool DeviceNotify(Event*) { return false; }

void DeviceReset() {
    if (deviceOpen) waveOutReset(outputDevice);
}

void DeviceUnprepare() {
    if (!deviceOpen || waveHeader.lpData == nullptr) return;
    waveOutUnprepareHeader(outputDevice, &waveHeader, sizeof(WAVEHDR));
    waveHeader.dwFlags &= ~static_cast<DWORD>(WHDR_PREPARED);
    waveHeader.lpData = nullptr;
}

void DeviceClose() {
    if (!deviceOpen) return;
    waveOutClose(outputDevice);
    outputDevice = nullptr;
    deviceOpen = false;
}

// The file player's pause. The classic player has none, and its size build (XMSOLO_CLASSIC_PLAYER_ONLY)
// leaves it out: an import named anywhere in the program stays in its import table.
#ifndef XMSOLO_CLASSIC_PLAYER_ONLY
void DevicePause(bool paused) {
    if (!deviceOpen) return;
    if (paused) {
        waveOutPause(outputDevice);
    } else {
        waveOutRestart(outputDevice);
    }
}
#endif

// The device plays the buffer itself: what lies past the position is heard as it is rewritten.
void DeviceLock() {}
void DeviceUnlock() {}
void DeviceReplay(uint32_t) {}
void DeviceWakeAt(uint32_t) {}  // the device signals nothing: the mixer thread wakes by time

const char* DeviceError() { return lastError; }
