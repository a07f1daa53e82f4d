#include "platform/posix_terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>

namespace {

// Read by signal handlers, hence lock-free atomics.
std::atomic<bool> keyMode{false};
std::atomic<int> continueWake{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "signal handlers need lock-free state");
termios savedTerminal{};
bool prepared = false;

// Delivers a signal with its default action now; a handler runs with its own signal blocked.
void RaiseDefault(int signalNumber) {
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
}

void OnFatalSignal(int signalNumber) {
    TerminalRestore();
    RaiseDefault(signalNumber);
}

void OnStopSignal(int) {
    // The shell gets its terminal back while the process is stopped.
    const int savedErrno = errno;
    TerminalRestore();
    RaiseDefault(SIGTSTP);
    // Execution resumes here after SIGCONT: a waiting thread takes key mode up again.
    InstallSignalHandler(SIGTSTP, OnStopSignal);
    const int wake = continueWake.load();
    if (wake >= 0) {
        const unsigned char byte = 1;
        [[maybe_unused]] const ssize_t written = write(wake, &byte, 1);
    }
    errno = savedErrno;
}

void RestoreAtExit() { TerminalRestore(); }

}  // namespace

bool TerminalPrepare(int wakeFd) {
    if (prepared) return true;
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return false;
    prepared = true;
    continueWake.store(wakeFd);
    std::atexit(RestoreAtExit);
    InstallSignalHandler(SIGTSTP, OnStopSignal);
    for (int fatal : {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) InstallSignalHandler(fatal, OnFatalSignal);
    return true;
}

bool TerminalInForeground() {
    // A terminal that is not this process's controlling terminal never stops it, whatever the groups.
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground == -1 || foreground == getpgrp();
}

void TerminalKeyMode() {
    if (!prepared || keyMode.load() || !TerminalInForeground()) return;
    termios raw = savedTerminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    keyMode.store(true);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) keyMode.store(false);
}

void InstallSignalHandler(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

void TerminalRestore() {
    if (!keyMode.exchange(false)) return;
    // Writing the settings from a background process group would stop the process; a blocked
    // SIGTTOU lets the write through.
    sigset_t block;
    sigset_t previous;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &block, &previous);
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
