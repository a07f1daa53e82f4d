// The output device on SDL2 audio (see platform.h for the calls' contract), under names of its own so
// that a program can put it behind another device (platform/stream_audio.cpp).
#pragma once
#include <cstdint>

struct Event;

namespace sdl_device {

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
const char* Error();

}  // namespace sdl_device
