// Output device on SDL2 audio: the audio callback plays the one looping buffer and counts the bytes
// it has taken, which is the position the mixer thread polls.
#include "platform/sdl_device.h"

#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <string>

#include "platform/platform.h"

namespace {

constexpr const char* SERVER_LATENCY_VARIABLE = "PULSE_LATENCY_MSEC";
// The real-time level the players' mixer threads run at (platform/posix_thread.cpp): above the sound
// server's default (5), well below the top of the system.
constexpr int AUDIO_PRIORITY = 12;

// The audio library stays initialised from the first open on: shutting it down again costs tens of
// milliseconds (its hot-plug thread runs at low priority), which would delay every stop.
bool libraryReady = false;
SDL_AudioDeviceID device = 0;
// Set and cleared under the device lock, so the callback sees them whole.
const uint8_t* loopBuffer = nullptr;
uint32_t loopBytes = 0;
bool started = false;
uint32_t readOffset = 0;  // where in the buffer the next callback starts; under the device lock
std::atomic<uint32_t> bytesPlayed{0};
Event* positionEvent = nullptr;  // signalled after each step of the position; set under the device lock
// When wakeByMark is set, the event is signalled only once the position has reached wakeMark, so that
// small callbacks do not wake the mixer thread each time.
std::atomic<bool> wakeByMark{false};
std::atomic<uint32_t> wakeMark{0};
// Set at each open from its buffering, read by the audio library's thread, which the open starts.
bool raiseCallbackThread = false;
bool callbackThreadRaised = false;  // callback thread only, after the open
bool userLatencyKnown = false;
bool userSetLatency = false;  // the user's own server latency wins over every program's
std::string lastError;  // the library's words on the last open that failed

// Closing a device makes the library wait for its audio thread, which sleeps two callback lengths
// (22 ms) to let the last buffers drain and first waits for the sound server's next request. The
// device is silent and reads nothing of ours by then, so the close runs on a thread of its own:
// stopping, and so ending the program on Escape, does not wait for it. The next open does.
pthread_t closer;
bool closerRunning = false;

void* CloseDevice(void* id) {
    SDL_CloseAudioDevice(static_cast<SDL_AudioDeviceID>(reinterpret_cast<uintptr_t>(id)));
    return nullptr;
}

void FinishClosing() {
    if (!closerRunning) return;
    pthread_join(closer, nullptr);
    closerRunning = false;
}

// With a small server queue the audio library's thread must refill it in time on a busy machine: it
// gets the real-time level where the system grants one (without the privilege it keeps its own).
void RaiseCallbackThread() {
    callbackThreadRaised = true;
    const int lowest = sched_get_priority_min(SCHED_FIFO);
    const int highest = sched_get_priority_max(SCHED_FIFO);
    if (lowest < 0 || highest < lowest) return;
    sched_param parameters{};
    parameters.sched_priority = AUDIO_PRIORITY < lowest ? lowest : AUDIO_PRIORITY > highest ? highest : AUDIO_PRIORITY;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
}

void FillFromLoop(void*, Uint8* stream, int length) {
    if (raiseCallbackThread && !callbackThreadRaised) RaiseCallbackThread();
    if (!started || loopBuffer == nullptr || loopBytes == 0 || length <= 0) {
        std::memset(stream, 0, length > 0 ? static_cast<size_t>(length) : 0);
        return;
    }
    const uint32_t wanted = static_cast<uint32_t>(length);
    uint32_t copied = 0;
    while (copied < wanted) {
        uint32_t run = loopBytes - readOffset;
        if (run > wanted - copied) run = wanted - copied;
        std::memcpy(stream + copied, loopBuffer + readOffset, run);
        copied += run;
        readOffset += run;
        if (readOffset == loopBytes) readOffset = 0;
    }
    // Only after the copy: whatever lies behind the new position may now be overwritten.
    const uint32_t played = bytesPlayed.fetch_add(wanted) + wanted;
    // The difference as signed tells "reached" across the 32-bit wrap.
    if (!wakeByMark.load() || static_cast<int32_t>(played - wakeMark.load()) >= 0) EventSignal(positionEvent);
}

// The sound libraries below the audio library report missing hardware on standard error; the player
// prints nothing, so their diagnostics go to the null device while a device is opened.
int SilenceDiagnostics() {
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDERR_FILENO);
        close(null);
    }
    return saved;
}

void RestoreDiagnostics(int saved) {
    if (saved < 0) return;
    dup2(saved, STDERR_FILENO);
    close(saved);
}

bool OpenWithLibrary(int32_t rate, const sdl_device::Buffering& buffering) {
    if (device != 0) return false;
    FinishClosing();
    if (!userLatencyKnown) {
        userSetLatency = std::getenv(SERVER_LATENCY_VARIABLE) != nullptr;
        userLatencyKnown = true;
    }
    // Through a PulseAudio server the library asks for a buffer of a single callback, which a busy
    // machine underruns (every underrun inserts silence), and the server wakes as often as the buffer
    // is small. The sound client reads the variable as each stream connects, so every open may ask
    // for its own depth.
    if (!userSetLatency) setenv(SERVER_LATENCY_VARIABLE, std::to_string(buffering.serverLatencyMs).c_str(), 1);
    if (!libraryReady) {
        // The host handles termination signals itself; the audio library must not take them over.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            lastError = SDL_GetError();
            return false;
        }
        libraryReady = true;
    }
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = buffering.callbackFrames;
    raiseCallbackThread = buffering.realTimeCallbacks;
    callbackThreadRaised = false;
    wanted.callback = FillFromLoop;
    SDL_AudioSpec obtained;
    // No allowed changes: the library converts if the hardware wants something else.
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) lastError = SDL_GetError();
    return device != 0;
}

}  // namespace

namespace sdl_device {

bool Open(int32_t rate, const Buffering& buffering) {
    const int saved = SilenceDiagnostics();
    wakeByMark.store(false);
    const bool opened = OpenWithLibrary(rate, buffering);
    RestoreDiagnostics(saved);
    return opened;
}

void Prepare(const int16_t* buffer, uint32_t bytes) {
    if (device == 0) return;
    SDL_LockAudioDevice(device);
    loopBuffer = reinterpret_cast<const uint8_t*>(buffer);
    loopBytes = bytes & ~uint32_t{3};  // whole frames only
    SDL_UnlockAudioDevice(device);
}

void Write() {
    if (device == 0) return;
    SDL_LockAudioDevice(device);
    readOffset = 0;
    bytesPlayed.store(0);
    started = true;
    SDL_UnlockAudioDevice(device);
    SDL_PauseAudioDevice(device, 0);
}

uint32_t Position() {
    // A read-modify-write rather than a plain load: it publishes to the callback thread every block
    // the caller rendered before this call.
    return bytesPlayed.fetch_add(0);
}

void Reset() {
    if (device == 0) return;
    // Pausing takes the device lock, so no callback is running once it returns, and none reads the
    // buffer afterwards.
    SDL_PauseAudioDevice(device, 1);
    SDL_LockAudioDevice(device);
    started = false;
    SDL_UnlockAudioDevice(device);
}

void Unprepare() {
    if (device == 0) return;
    SDL_LockAudioDevice(device);
    loopBuffer = nullptr;
    loopBytes = 0;
    SDL_UnlockAudioDevice(device);
}

bool Notify(Event* event) {
    if (device == 0) return false;
    SDL_LockAudioDevice(device);
    positionEvent = event;
    SDL_UnlockAudioDevice(device);
    return true;
}

void WakeAt(uint32_t position) {
    wakeMark.store(position);
    wakeByMark.store(true);
}

void Close() {
    if (device == 0) return;
    SDL_LockAudioDevice(device);
    positionEvent = nullptr;
    started = false;
    loopBuffer = nullptr;
    loopBytes = 0;
    SDL_UnlockAudioDevice(device);
    void* id = reinterpret_cast<void*>(static_cast<uintptr_t>(device));
    device = 0;
    if (pthread_create(&closer, nullptr, CloseDevice, id) == 0) {
        closerRunning = true;
    } else {
        CloseDevice(id);
    }
}

void Pause(bool paused) {
    if (device != 0) SDL_PauseAudioDevice(device, paused ? 1 : 0);
}

void Skip(uint32_t position) {
    const uint32_t played = bytesPlayed.load();
    const auto ahead = static_cast<int32_t>(position - played);
    if (device == 0 || loopBytes == 0 || ahead <= 0) return;
    readOffset = static_cast<uint32_t>((uint64_t{readOffset} + static_cast<uint32_t>(ahead)) % loopBytes);
    bytesPlayed.store(position);
}

void Lock() {
    if (device != 0) SDL_LockAudioDevice(device);
}

void Unlock() {
    if (device != 0) SDL_UnlockAudioDevice(device);
}

const char* Error() { return lastError.c_str(); }

}  // namespace sdl_device
