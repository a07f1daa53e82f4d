// xmplay's keys and status line on the Windows console.
//
// Keys come as the console's key events, read without line editing or echo; the console's input mode
// comes back on every way out that runs code: StopKeys, a return from main, and the console's end
// events (Ctrl+C, Ctrl+Break, the window closed), which ask the main loop to quit and, for a close,
// wait for it to finish before Windows ends the process.
//
// The status line is rewritten with a carriage return and blanks, which every console understands.
// Terminal sequences are not used: a console may accept the mode that asks for them and still print
// them as text (Wine's does), which would show as garbage and make the line wrap.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "tools/xmplay/keys.h"

static_assert(CONSOLE_KEY_ESCAPE == VK_ESCAPE && CONSOLE_KEY_LEFT == VK_LEFT && CONSOLE_KEY_RIGHT == VK_RIGHT,
              "the decoder's key codes are the system's");

namespace {

// Windows ends a process at most 5 s after a close event; playback stops well within this.
constexpr DWORD CLOSE_WAIT_MS = 4000;
// A bounded number of events per wait, so that endless input cannot hold the caller.
constexpr int MAX_EVENTS_PER_READ = 64;
// Line editing and echo are what key mode turns off; mouse, window and terminal-sequence input would
// only bring events that are no keys of ours.
constexpr DWORD NOT_IN_KEY_MODE = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT |
                                  ENABLE_VIRTUAL_TERMINAL_INPUT;

// The console handler runs on a thread of its own.
std::atomic<bool> quitRequested{false};
std::atomic<bool> inputChanged{false};

HANDLE input = INVALID_HANDLE_VALUE;
HANDLE consoleOutput = INVALID_HANDLE_VALUE;  // the screen of the console keys come from
DWORD savedInputMode = 0;
bool isConsole = false;
size_t statusShown = 0;          // length of the status line last written
HANDLE wakeEvent = nullptr;      // set by the console handler, so that a waiting WaitKey returns at once
HANDLE finishedEvent = nullptr;  // set once the console is put back, for a close event to wait for

void Restore() {
    if (inputChanged.exchange(false)) SetConsoleMode(input, savedInputMode);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    quitRequested.store(true);
    if (wakeEvent != nullptr) SetEvent(wakeEvent);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // The window closed, or the session ends: the process ends when this returns, so the main loop
    // gets the time to stop playback and put the console back first.
    if (finishedEvent != nullptr) WaitForSingleObject(finishedEvent, CLOSE_WAIT_MS);
    return TRUE;
}

KeyPress Press(Key key) {
    KeyPress press;
    press.key = key;
    return press;
}

// Reads the events the console holds now, without waiting, up to the first key of ours.
KeyPress ReadQueuedKeys() {
    for (int events = 0; events < MAX_EVENTS_PER_READ; ++events) {
        DWORD pending = 0;
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!GetNumberOfConsoleInputEvents(input, &pending)) {
            isConsole = false;  // the console has gone: no more keys, and no busy waiting on it
            return {};
        }
        if (pending == 0) return {};
        if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) {
            isConsole = false;
            return {};
        }
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        const KeyPress press =
            DecodeConsoleKey(record.Event.KeyEvent.wVirtualKeyCode, record.Event.KeyEvent.uChar.UnicodeChar,
                             (record.Event.KeyEvent.dwControlKeyState & SHIFT_PRESSED) != 0);
        if (press.key != Key::None) return press;
    }
    return {};
}


}  // namespace

bool StartKeys() {
    wakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    finishedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    input = GetStdHandle(STD_INPUT_HANDLE);
    isConsole = input != INVALID_HANDLE_VALUE && input != nullptr && GetConsoleMode(input, &savedInputMode);
    if (!isConsole) return false;
    std::atexit(Restore);
    // Ctrl+C stays with the system, which hands it to the console handler.
    inputChanged.store(true);
    if (!SetConsoleMode(input, (savedInputMode & ~NOT_IN_KEY_MODE) | ENABLE_PROCESSED_INPUT)) inputChanged.store(false);
    // The console's screen, also when standard output and error go elsewhere.
    consoleOutput = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    return true;
}

void StopKeys() {
    Restore();
    if (finishedEvent != nullptr) SetEvent(finishedEvent);
}

bool QuitSignalled() { return quitRequested.load(); }

// The console's end events are not signals: Ctrl+C there ends with exit status 0, as it always has.
int QuitSignalNumber() { return 0; }

// The console window's width (standard error's, else that of the console keys come from).
int32_t TerminalColumns() {
    for (HANDLE screen : {GetStdHandle(STD_ERROR_HANDLE), consoleOutput}) {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (screen != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(screen, &info)) {
            const SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
            if (width > 0) return width;
        }
    }
    return 0;
}

KeyPress WaitKey(int32_t timeoutMs) {
    if (quitRequested.load()) return Press(Key::Quit);
    // Keys already queued first: the input handle is signalled only while events are waiting.
    if (isConsole) {
        const KeyPress queued = ReadQueuedKeys();
        if (queued.key != Key::None) return queued;
    }
    HANDLE waited[2];
    DWORD count = 0;
    if (wakeEvent != nullptr) waited[count++] = wakeEvent;
    if (isConsole) waited[count++] = input;
    const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (count == 0) {
        Sleep(wait);
    } else {
        WaitForMultipleObjects(count, waited, FALSE, wait);
    }
    if (quitRequested.load()) return Press(Key::Quit);
    return isConsole ? ReadQueuedKeys() : KeyPress{};
}

int32_t TerminalRows() { return 0; }

void ShowStatusLines(const std::vector<std::string>& lines) {
    if (!lines.empty()) ShowStatusLine(lines.back().c_str());
}

void StatusNewLine() {
    std::fprintf(stderr, "\n");
    statusShown = 0;
}

void ShowStatusLine(const char* text) {
    std::string line = text;
    const size_t columns = static_cast<size_t>(TerminalColumns());
    if (columns > 0 && line.size() >= columns) line.resize(columns - 1);
    // Blanks over what is left of a longer line before.
    const size_t length = line.size();
    if (length < statusShown) line.append(statusShown - length, ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    statusShown = length;
    std::fflush(stderr);
}
