// xmplay's keys and status line on a POSIX terminal.
#include "tools/xmplay/keys.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace {

constexpr int MAX_SEQUENCE = 16;

std::atomic<bool> quitRequested{false};
std::atomic<bool> terminalChanged{false};
static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers need lock-free flags");
termios savedTerminal{};
bool isTerminal = false;
int wakePipe[2] = {-1, -1};  // an end signal writes here so that a waiting poll returns at once

void Restore() {
    if (!terminalChanged.exchange(false)) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

void Install(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

void OnEndSignal(int) {
    const int savedErrno = errno;
    quitRequested.store(true);
    if (wakePipe[1] >= 0) {
        const unsigned char byte = 1;
        [[maybe_unused]] const ssize_t written = write(wakePipe[1], &byte, 1);
    }
    errno = savedErrno;
}

void OnFatalSignal(int signalNumber) {
    Restore();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

KeyPress Press(Key key) {
    KeyPress press;
    press.key = key;
    return press;
}


}  // namespace

bool StartKeys() {
    if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
    Install(SIGINT, OnEndSignal);
    Install(SIGTERM, OnEndSignal);
    Install(SIGHUP, OnEndSignal);
    isTerminal = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    if (!isTerminal) return false;
    std::atexit(Restore);
    for (int fatal : {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) Install(fatal, OnFatalSignal);
    termios raw = savedTerminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    terminalChanged.store(true);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) terminalChanged.store(false);
    return true;
}

void StopKeys() { Restore(); }

bool QuitSignalled() { return quitRequested.load(); }

int32_t TerminalColumns() {
    for (int fd : {STDERR_FILENO, STDIN_FILENO}) {
        winsize size{};
        if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    }
    return 0;
}

KeyPress WaitKey(int32_t timeoutMs) {
    pollfd fds[2] = {{isTerminal ? STDIN_FILENO : -1, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    if (quitRequested.load()) return Press(Key::Quit);
    const int ready = poll(fds, 2, timeoutMs);
    if (quitRequested.load()) return Press(Key::Quit);
    if (ready <= 0) return {};
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0) {
        isTerminal = false;  // the terminal has gone: no more keys, and no busy waiting on it
        return {};
    }
    if ((fds[0].revents & POLLIN) == 0) return {};
    // A terminal sends each key's sequence in one piece; a read takes one press at a time only when
    // keys come slowly, which is how a person types.
    unsigned char bytes[MAX_SEQUENCE];
    const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
    if (count <= 0) return {};
    return DecodeKey(bytes, static_cast<int>(count));
}

void ShowStatusLine(const char* text) {
    std::string line = text;
    const size_t columns = static_cast<size_t>(TerminalColumns());
    if (columns > 0 && line.size() >= columns) line.resize(columns - 1);
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
}
