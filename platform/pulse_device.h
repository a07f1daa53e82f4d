// The output device straight on a PulseAudio server (see platform.h and stream_device.h for the calls' contract),
// under names of its own so that a program can put it before another device (platform/stream_audio.cpp).
#pragma once
#include <cstdint>

struct Event;

namespace pulse_device {

bool Open(int32_t rate);
void Prepare(const int16_t* buffer, uint32_t bytes);
void Write();
uint32_t Position();
void Reset();
void Unprepare();
void Close();
bool Notify(Event* event);
void Pause(bool paused);
void Lock();
void Unlock();
void Replay(uint32_t from);
const char* Error();

}  // namespace pulse_device
