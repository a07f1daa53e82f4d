// Events on Windows: an auto-reset kernel event, which keeps a signal until one wait takes it.
#include <windows.h>

#include "platform/platform.h"

struct Event {
    HANDLE handle;
};

// Creates the kernel event before the record, so a failed allocation closes it again; returns null
// on either failure, and each call below accepts null.
Event* EventCreate() {
    HANDLE handle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (handle == nullptr) return nullptr;
    auto* event = static_cast<Event*>(HeapAlloc(GetProcessHeap(), 0, sizeof(Event)));
    if (event == nullptr) {
        CloseHandle(handle);
        return nullptr;
    }
    event->handle = handle;
    return event;
}

void EventDestroy(Event* event) {
    if (event == nullptr) return;
    CloseHandle(event->handle);
    HeapFree(GetProcessHeap(), 0, event);
}

void EventSignal(Event* event) {
    if (event != nullptr) SetEvent(event->handle);
}

bool EventWait(Event* event, int32_t timeoutMs) {
    // Without an event the wait is only a sleep and reports no signal.
    if (event == nullptr) {
        SleepMs(timeoutMs);
        return false;
    }
    // WAIT_FOREVER maps to INFINITE and any other negative timeout to zero, so -5 only polls.
    const DWORD timeout = timeoutMs == WAIT_FOREVER ? INFINITE : static_cast<DWORD>(timeoutMs < 0 ? 0 : timeoutMs);
    return WaitForSingleObject(event->handle, timeout) == WAIT_OBJECT_0;
}
