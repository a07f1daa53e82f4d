// xmplay's keys: a terminal on standard input in single-key mode without echo, its settings put back
// on every way out, and the end signals turned into a quit request.
#pragma once
#include <cstdint>

enum class Key { None, Quit, Pause, PreviousOrder, NextOrder, PreviousFile, NextFile, Loop, VolumeUp,
                 VolumeDown, Mute };

struct KeyPress {
    Key key = Key::None;
    int32_t channel = 0;  // for Key::Mute: 0-based channel
};

// Installs the signal handlers, and on a terminal switches it to key mode. True when standard input
// is a terminal (keys are read and the status line is shown).
bool StartKeys();
// Puts the terminal's settings back (also done at exit and on fatal signals).
void StopKeys();
// True once SIGINT, SIGTERM or SIGHUP has arrived.
bool QuitSignalled();
// Waits up to timeoutMs for a key (or a quit signal); Key::None when none came.
KeyPress WaitKey(int32_t timeoutMs);
// Columns of the terminal the status line is shown on (standard error, else standard input), asked
// anew each time so that a resized window is followed; 0 when neither is a terminal that tells.
int32_t TerminalColumns();
// The key of a complete sequence of bytes (one press), for the reader and its tests.
KeyPress DecodeKey(const unsigned char* bytes, int count);
