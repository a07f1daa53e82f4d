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

struct Event;
// Asks the open device to signal event each time its position moves on, until DeviceClose (null
// asks for nothing). True when it will: a device that advances in steps from a thread of its own.
// False when the position moves on by itself and must be read when it is due.
bool DeviceNotify(Event* event);

// Events: one thread waits, any other wakes it. A signal given while nobody waits is kept for the
// next wait, and one wait takes it.
constexpr int32_t WAIT_FOREVER = -1;
Event* EventCreate();  // null when the system has none to give
void EventDestroy(Event* event);
void EventSignal(Event* event);
// True when woken by a signal, false when timeoutMs (or WAIT_FOREVER) passed without one. A null
// event only sleeps.
bool EventWait(Event* event, int32_t timeoutMs);

// Threads. A thread runs at once, at a raised priority for audio work where the system grants one
// (silently the ordinary priority when that is refused).
using ThreadBody = void (*)();
using ThreadHandle = void*;
ThreadHandle ThreadStart(ThreadBody body);  // null when no thread could be made
void ThreadJoin(ThreadHandle thread);       // waits for the body to return and releases the handle

void SleepMs(int32_t milliseconds);

// Milliseconds on a clock that only moves forward, from some fixed moment.
int64_t MonotonicMs();

// True when Escape is held down or was pressed since the previous query, or when the process
// was asked to end (a terminal interrupt or a termination signal where the system has them).
bool EscapePressed();

// Waits up to timeoutMs (or WAIT_FOREVER) for what EscapePressed reports; true as soon as it would
// report true, false when the time is up. Returns at once when it is already true.
bool WaitForEscape(int32_t timeoutMs);

// Ends the process with exit code 0, leaving the console as it was found.
[[noreturn]] void ProcessExit();
