// Threads and sleeping on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace {

DWORD WINAPI RunBody(LPVOID argument) {
    reinterpret_cast<ThreadBody>(argument)();
    return 0;
}

}  // namespace

ThreadHandle ThreadStart(ThreadBody body) {
    HANDLE thread = CreateThread(nullptr, 0, RunBody, reinterpret_cast<LPVOID>(body), 0, nullptr);
    if (thread == nullptr) return nullptr;
    // Every started thread runs at time-critical priority; if raising it fails, the thread still
    // runs.
    SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    return thread;
}

void ThreadJoin(ThreadHandle thread) {
    if (thread == nullptr) return;
    // Waits without limit, then closes the handle, so a handle must not be joined twice.
    WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE);
    CloseHandle(static_cast<HANDLE>(thread));
}

void SleepMs(int32_t milliseconds) {
    // Zero or negative durations return at once without yielding.
    if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}

int64_t MonotonicMs() { return static_cast<int64_t>(GetTickCount64()); }
