// Escape key, console interrupts and process end on Windows.
#include <windows.h>

#include <atomic>

#include "platform/platform.h"

namespace {

// The key state is a query, not something to wait on: a wait looks at it this often, so that a
// press (also one made while another window has the focus) is seen well within 50 ms.
constexpr DWORD KEY_LOOK_MS = 30;

std::atomic<bool> endRequested{false};
bool handlerInstalled = false;
HANDLE endEvent = nullptr;  // set by the console handler, so that a wait ends at once

// Ctrl+C and Ctrl+Break end the program like Escape, so that it still stops, frees and exits with 0.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    endRequested.store(true);
    if (endEvent != nullptr) SetEvent(endEvent);
    return TRUE;
}

}  // namespace

bool EscapePressed() {
    if (!handlerInstalled) {
        handlerInstalled = true;
        endEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    }
    if (endRequested.load()) return true;
    // Nonzero when the key is down now or was pressed since the previous query.
    return GetAsyncKeyState(VK_ESCAPE) != 0;
}

bool WaitForEscape(int32_t timeoutMs) {
    if (timeoutMs < 0 && timeoutMs != WAIT_FOREVER) timeoutMs = 0;
    const DWORD start = GetTickCount();
    for (;;) {
        if (EscapePressed()) return true;
        DWORD wait = KEY_LOOK_MS;
        if (timeoutMs != WAIT_FOREVER) {
            const DWORD passed = GetTickCount() - start;
            if (passed >= static_cast<DWORD>(timeoutMs)) return false;
            const DWORD left = static_cast<DWORD>(timeoutMs) - passed;
            if (left < wait) wait = left;
        }
        if (endEvent != nullptr) {
            WaitForSingleObject(endEvent, wait);
        } else {
            Sleep(wait);
        }
    }
}

void ProcessExit() {
    ExitProcess(0);
}
