#include "tools/xmplay/keys.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>

namespace {

constexpr unsigned char ESCAPE_BYTE = 0x1b;
constexpr int MAX_SEQUENCE = 16;
constexpr int MUTE_KEYS = 10;  // 1-9 and 0: channels 1 to 10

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

KeyPress DecodeKey(const unsigned char* bytes, int count) {
    if (count <= 0) return {};
    if (bytes[0] == ESCAPE_BYTE) {
        if (count == 1) return Press(Key::Quit);
        // Cursor keys: ESC [ C / ESC O C (right), D (left).
        if (count >= 3 && (bytes[1] == '[' || bytes[1] == 'O')) {
            if (bytes[count - 1] == 'C') return Press(Key::NextOrder);
            if (bytes[count - 1] == 'D') return Press(Key::PreviousOrder);
        }
        return {};
    }
    switch (bytes[0]) {
        case 'q': case 'Q': return Press(Key::Quit);
        case ' ': return Press(Key::Pause);
        case 'n': case 'N': return Press(Key::NextFile);
        case 'p': case 'P': return Press(Key::PreviousFile);
        case 'l': case 'L': return Press(Key::Loop);
        case '+': case '=': return Press(Key::VolumeUp);
        case '-': case '_': return Press(Key::VolumeDown);
        default: break;
    }
    if (bytes[0] >= '0' && bytes[0] <= '9') {
        KeyPress press = Press(Key::Mute);
        press.channel = bytes[0] == '0' ? MUTE_KEYS - 1 : bytes[0] - '1';
        return press;
    }
    return {};
}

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
