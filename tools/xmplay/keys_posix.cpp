// xmplay's keys and status line on a POSIX terminal.
#include "tools/xmplay/keys.h"

#include "platform/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace {

constexpr int MAX_SEQUENCE = 16;

// The terminal's input in the background is not read (that would stop the process); how often a wait
// looks whether it has come to the foreground.
constexpr int BACKGROUND_LOOK_MS = 250;

std::atomic<bool> quitRequested{false};
std::atomic<int> quitSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers need lock-free flags");
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free flags");
bool isTerminal = false;
size_t linesShown = 0;  // lines of the status block on the screen, the cursor on its last
// An end signal, or a continue after a stop, writes here so that a waiting poll returns at once.
int wakePipe[2] = {-1, -1};

void OnEndSignal(int number) {
    const int savedErrno = errno;
    int none = 0;
    quitSignal.compare_exchange_strong(none, number);  // the first one tells
    quitRequested.store(true);
    if (wakePipe[1] >= 0) {
        const unsigned char byte = 1;
        [[maybe_unused]] const ssize_t written = write(wakePipe[1], &byte, 1);
    }
    errno = savedErrno;
}

KeyPress Press(Key key) {
    KeyPress press;
    press.key = key;
    return press;
}


}  // namespace

bool StartKeys() {
    if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
    InstallSignalHandler(SIGINT, OnEndSignal);
    InstallSignalHandler(SIGTERM, OnEndSignal);
    InstallSignalHandler(SIGHUP, OnEndSignal);
    isTerminal = TerminalPrepare(wakePipe[1]);
    if (isTerminal) TerminalKeyMode();
    return isTerminal;
}

void StopKeys() { TerminalRestore(); }

bool QuitSignalled() { return quitRequested.load(); }

int QuitSignalNumber() { return quitSignal.load(); }

int32_t TerminalColumns() {
    for (int fd : {STDERR_FILENO, STDIN_FILENO}) {
        winsize size{};
        if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    }
    return 0;
}

int32_t TerminalRows() {
    for (int fd : {STDERR_FILENO, STDIN_FILENO}) {
        winsize size{};
        if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
    }
    return 0;
}

KeyPress WaitKey(int32_t timeoutMs) {
    // Back in the foreground after a stop or a start in the background: key mode again.
    const bool foreground = isTerminal && TerminalInForeground();
    if (foreground) TerminalKeyMode();
    if (isTerminal && !foreground && (timeoutMs < 0 || timeoutMs > BACKGROUND_LOOK_MS)) timeoutMs = BACKGROUND_LOOK_MS;
    pollfd fds[2] = {{foreground ? STDIN_FILENO : -1, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    if (quitRequested.load()) return Press(Key::Quit);
    const int ready = poll(fds, 2, timeoutMs);
    if (quitRequested.load()) return Press(Key::Quit);
    if ((fds[1].revents & POLLIN) != 0) {
        unsigned char drained[16];
        while (read(wakePipe[0], drained, sizeof drained) > 0) {
        }
    }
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

void ShowStatusLines(const std::vector<std::string>& lines) {
    const size_t columns = static_cast<size_t>(TerminalColumns());
    // Back to the first line of what was shown last, then each line rewritten; what is left below a
    // taller block before is cleared.
    std::string out = "\r";
    if (linesShown > 1) out += "\033[" + std::to_string(linesShown - 1) + "A";
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (columns > 0 && line.size() >= columns) line.resize(columns - 1);
        out += "\033[K" + line + (i + 1 < lines.size() ? "\n" : "");
    }
    if (lines.size() < linesShown) out += "\033[J";
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
    linesShown = lines.size();
}

void ShowStatusLine(const char* text) { ShowStatusLines({text}); }

void StatusNewLine() {
    std::fputs("\n", stderr);
    linesShown = 0;
}
