// The operating-system services the player and the host need, and nothing more.
// Windows implements them in win32_*.cpp, other systems in posix_*.cpp.
#pragma once
#include <cstdint>

// Output device: one buffer of 16-bit stereo PCM that loops without end, and a polled byte position.
// Calls come in the order open, prepare, write, (position)*, reset, unprepare, close; any tail of
// that sequence may be missing when playback did not get that far.
bool DeviceOpen(int32_t rate);  // false when there is no device for rate Hz, 16-bit, 2 channels
void DevicePrepare(const int16_t* buffer, uint32_t bytes);
void DeviceWrite();  // starts playing the buffer from its first byte, looping
// Bytes played since DeviceWrite, counted in 32 bits and so wrapping after 2^32. Everything before
// this position may be overwritten.
uint32_t DevicePosition();
void DeviceReset();  // stops at once; the buffer is not read afterwards
void DeviceUnprepare();
// Releases the device. A library that takes its time closing may finish on a thread of its own;
// the next DeviceOpen waits for that.
void DeviceClose();

// Threads. A thread runs at once, at the highest priority the system gives this process
// (silently less when that is refused).
using ThreadBody = void (*)();
using ThreadHandle = void*;
ThreadHandle ThreadStart(ThreadBody body);  // null when no thread could be made
void ThreadJoin(ThreadHandle thread);       // waits for the body to return and releases the handle

void SleepMs(int32_t milliseconds);

// True when Escape is held down or was pressed since the previous query, or when the process
// was asked to end (a terminal interrupt or a termination signal where the system has them).
bool EscapePressed();

// Ends the process with exit code 0, leaving the console as it was found.
[[noreturn]] void ProcessExit();
