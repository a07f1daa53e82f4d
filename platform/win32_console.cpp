// Escape key, console interrupts and process end on Windows.
#include <windows.h>

#include <atomic>

#include "platform/platform.h"

namespace {

std::atomic<bool> endRequested{false};
bool handlerInstalled = false;

// Ctrl+C and Ctrl+Break end the program like Escape, so that it still stops, frees and exits with 0.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    endRequested.store(true);
    return TRUE;
}

}  // namespace

bool EscapePressed() {
    if (!handlerInstalled) {
        handlerInstalled = true;
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    }
    if (endRequested.load()) return true;
    // Nonzero when the key is down now or was pressed since the previous query.
    return GetAsyncKeyState(VK_ESCAPE) != 0;
}

void ProcessExit() {
    ExitProcess(0);
}
