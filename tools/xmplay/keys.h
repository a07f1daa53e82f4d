// xmplay's keys and terminal: standard input in single-key mode without echo, its settings put back
// on every way out, the end requests (signals, console events) turned into a quit request, and the
// status line. keys_posix.cpp serves terminals, keys_win32.cpp the Windows console; keys.cpp holds
// what both decode.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// SeekBack/SeekForward: left/right, a step in time; PreviousOrder/NextOrder: down/up or shift with
// left/right, an order; PreviousRows/NextRows: ','/'.' a row, '<'/'>' a beat of rows.
enum class Key { None, Quit, Pause, SeekBack, SeekForward, PreviousOrder, NextOrder, PreviousRows, NextRows,
                 PreviousFile, NextFile, Loop, VolumeUp, VolumeDown, Mute, PatternView };

// The rows '<' and '>' step: four beats of four rows, a quarter of the usual 64-row pattern.
constexpr int32_t ROW_KEY_BIG_STEP = 16;

struct KeyPress {
    Key key = Key::None;
    int32_t channel = 0;  // for Key::Mute: 0-based channel
    int32_t rows = 0;     // for Key::PreviousRows/NextRows: how many rows
};

// Installs the end handlers, and on a terminal (a console on Windows) switches it to key mode. True
// when standard input is one (keys are read and the status line is shown).
bool StartKeys();
// Puts the terminal's settings back (also done at exit and, on POSIX, on fatal signals).
void StopKeys();
// True once an end request has arrived: SIGINT, SIGTERM or SIGHUP, or on Windows Ctrl+C, Ctrl+Break
// or the console window being closed.
bool QuitSignalled();
// The signal that asked to end (SIGINT, SIGTERM, SIGHUP), or 0 for none or where there are no signals.
int QuitSignalNumber();
// Waits up to timeoutMs for a key (or a quit request); Key::None when none came.
KeyPress WaitKey(int32_t timeoutMs);
// Columns of the terminal the status line is shown on (standard error, else standard input), asked
// anew each time so that a resized window is followed; 0 when neither is a terminal that tells.
int32_t TerminalColumns();
// Rows of that terminal, 0 where it does not tell (or on a Windows console, which shows one line).
int32_t TerminalRows();
// Writes text over the status line on standard error, cut to the terminal's width so that it never
// wraps (a wrapped line could no longer be rewritten in place).
void ShowStatusLine(const char* text);
// As ShowStatusLine, with lines above it (the pattern view; the status line is the last), each rewritten
// in place. On a Windows console only the last line is shown.
void ShowStatusLines(const std::vector<std::string>& lines);
// Leaves what was shown on the screen and starts the next status line below it.
void StatusNewLine();

// The key of a complete sequence of bytes (one press), for the reader and its tests.
KeyPress DecodeKey(const unsigned char* bytes, int count);
// The key of one console key-down event: its virtual-key code and the character it types (0 for
// none), for the Windows reader and its tests.
KeyPress DecodeConsoleKey(uint16_t virtualKey, uint32_t character, bool shifted = false);

// The virtual-key codes DecodeConsoleKey tells apart (the values of the Windows headers).
constexpr uint16_t CONSOLE_KEY_ESCAPE = 0x1b;
constexpr uint16_t CONSOLE_KEY_LEFT = 0x25;
constexpr uint16_t CONSOLE_KEY_RIGHT = 0x27;
constexpr uint16_t CONSOLE_KEY_UP = 0x26;
constexpr uint16_t CONSOLE_KEY_DOWN = 0x28;
