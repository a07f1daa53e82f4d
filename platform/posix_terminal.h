// Key mode on a POSIX terminal: input without line editing or echo while the process has the terminal
// in the foreground, and the terminal's own settings back on every way out (exit, a fatal signal) and
// while the process is stopped; key mode comes back with the next call after it continues.
#pragma once

// Saves the settings of the terminal on standard input and installs the hooks that put them back.
// wakeFd (or -1) gets a byte when the process continues after a stop, so that a wait can take key mode
// up again at once. False when standard input is no terminal; then nothing is changed or installed.
bool TerminalPrepare(int wakeFd);
// True when standard input is no terminal, or this process's group holds it in the foreground (reading
// or changing it from the background would stop the process).
bool TerminalInForeground();
// Switches to key mode when in the foreground and not in it already.
void TerminalKeyMode();
// Puts the saved settings back when key mode is on; safe in a signal handler.
void TerminalRestore();
// Installs a signal handler; interrupted calls restart.
void InstallSignalHandler(int signalNumber, void (*handler)(int));
