// The output device on SDL2 audio (see platform.h for the calls' contract), under names of its own so
// that a program can put it behind another device (platform/stream_audio.cpp).
#pragma once
#include <cstdint>

struct Event;

namespace sdl_device {

// How deep the device buffers: the frames of one callback (the audio library's buffer) and what the
// sound server keeps queued. Together they are how long a change takes to be heard at the least.
struct Buffering {
    uint16_t callbackFrames;
    int32_t serverLatencyMs;
    bool realTimeCallbacks;  // the audio library's thread runs at real-time priority where granted
};

bool Open(int32_t rate, const Buffering& buffering);
void Prepare(const int16_t* buffer, uint32_t bytes);
void Write();
uint32_t Position();
void Reset();
void Unprepare();
void Close();
bool Notify(Event* event);
// From now on the event is signalled only once the position has reached position (counted as
// Position counts), and then at every callback until the next call. Until the first call after an
// open, at every callback.
void WakeAt(uint32_t position);
void Pause(bool paused);
// With the lock held: the next callback reads from position on (ahead of the current position), as if
// the bytes between had been taken.
void Skip(uint32_t position);
void Lock();
void Unlock();
const char* Error();

}  // namespace sdl_device
