// Escape key, termination signals and process end on POSIX systems.
//
// Escape is read from standard input. On a terminal the input is switched to non-canonical mode
// without echo, so single key presses arrive at once; the terminal's own settings come back on
// every way out: ProcessExit, a return from main, and the signals that end or stop the process.
// Arrow and function keys send escape sequences that begin with the Escape byte, so an Escape byte
// counts as the Escape key only when no byte follows it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "platform/platform.h"
#include "platform/posix_terminal.h"

namespace {

constexpr unsigned char ESCAPE_BYTE = 0x1b;
// Input of a terminal in the background is not read (that would stop the process); how often the
// wait looks whether it has come to the foreground.
constexpr int BACKGROUND_LOOK_MS = 50;

// Written by signal handlers, hence lock-free atomics.
std::atomic<bool> endRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers need lock-free flags");

bool consoleReady = false;  // signal handlers and the exit hook installed
bool inputClosed = false;   // end of input or an error: standard input is not read any more
bool inputIsTerminal = false;
// The end signals write a byte here so that a wait on another thread's behalf wakes at once, whichever
// thread the signal was delivered to.
int wakePipe[2] = {-1, -1};

// What the bytes read so far leave open: a lone Escape is told apart from the start of a sequence
// by the bytes after it.
enum class Scan { Plain, Escape, Csi, Ss3 };
Scan scan = Scan::Plain;

void OnEndSignal(int) {
    endRequested.store(true);
    const int savedErrno = errno;
    if (wakePipe[1] >= 0) {
        const unsigned char byte = 1;
        [[maybe_unused]] const ssize_t written = write(wakePipe[1], &byte, 1);
    }
    errno = savedErrno;
}

void PrepareConsole() {
    consoleReady = true;
    if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
    InstallSignalHandler(SIGINT, OnEndSignal);
    InstallSignalHandler(SIGTERM, OnEndSignal);
    InstallSignalHandler(SIGHUP, OnEndSignal);
    // A continue after a stop wakes a wait, which takes key mode up again.
    inputIsTerminal = TerminalPrepare(wakePipe[1]);
}

// Feeds one byte to the scanner; true when it completes a lone Escape.
bool ScanByte(unsigned char byte) {
    switch (scan) {
        case Scan::Plain:
            if (byte == ESCAPE_BYTE) scan = Scan::Escape;
            return false;
        case Scan::Escape:
            if (byte == '[') {
                scan = Scan::Csi;
            } else if (byte == 'O') {
                scan = Scan::Ss3;
            } else if (byte == ESCAPE_BYTE) {
                return true;  // Escape pressed twice: the first one stood alone
            } else {
                scan = Scan::Plain;  // Alt with a key
            }
            return false;
        case Scan::Csi:
            // Parameters and intermediates run up to a final byte in 0x40..0x7e.
            if (byte == ESCAPE_BYTE) {
                scan = Scan::Escape;
            } else if (byte >= 0x40 && byte <= 0x7e) {
                scan = Scan::Plain;
            }
            return false;
        case Scan::Ss3:
            scan = byte == ESCAPE_BYTE ? Scan::Escape : Scan::Plain;
            return false;
    }
    return false;
}

// Reads what standard input holds now, without waiting; true when it holds a lone Escape.
bool ReadKeys() {
    if (inputClosed) return false;
    if (inputIsTerminal && !TerminalInForeground()) return false;  // reading would stop the process
    if (inputIsTerminal) TerminalKeyMode();
    // A bounded number of reads per query, so that endless input cannot hold the caller.
    for (int reads = 0; reads < 64; ++reads) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, 0);
        if (ready < 0) return false;
        if (ready == 0) {
            // All input is read. A terminal sends each key's sequence in one piece, so an Escape
            // byte with nothing after it is the key itself.
            if (scan != Scan::Escape) return false;
            scan = Scan::Plain;
            return true;
        }
        if ((input.revents & POLLNVAL) != 0) {
            inputClosed = true;
            return false;
        }
        unsigned char bytes[64];
        const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
        if (count <= 0) {
            // End of input or a closed input is final; only an interrupted or empty read is not.
            if (count == 0 || (errno != EINTR && errno != EAGAIN)) inputClosed = true;
            return false;
        }
        for (ssize_t i = 0; i < count; ++i) {
            if (!inputIsTerminal) {
                // A pipe or file has no key sequences: every Escape byte counts.
                if (bytes[i] == ESCAPE_BYTE) return true;
            } else if (ScanByte(bytes[i])) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool EscapePressed() {
    if (!consoleReady) PrepareConsole();
    if (endRequested.load()) return true;
    return ReadKeys();
}

bool WaitForEscape(int32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (EscapePressed()) return true;
        int wait = WAIT_FOREVER;
        if (timeoutMs != WAIT_FOREVER) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            wait = static_cast<int>(left);
        }
        pollfd watched[2];
        nfds_t count = 0;
        if (wakePipe[0] >= 0) watched[count++] = pollfd{wakePipe[0], POLLIN, 0};
        if (!inputClosed) {
            if (!inputIsTerminal || TerminalInForeground()) {
                watched[count++] = pollfd{STDIN_FILENO, POLLIN, 0};
            } else if (wait == WAIT_FOREVER || wait > BACKGROUND_LOOK_MS) {
                wait = BACKGROUND_LOOK_MS;
            }
        }
        // Interrupted or not, the loop looks again; the pipe's bytes only serve to wake.
        poll(watched, count, wait);
        if (wakePipe[0] >= 0 && count > 0 && (watched[0].revents & POLLIN) != 0) {
            unsigned char drained[16];
            while (read(wakePipe[0], drained, sizeof drained) > 0) {
            }
        }
    }
}

void ProcessExit() {
    TerminalRestore();
    // Straight out, like the Windows process end: no library teardown, which could meet the audio
    // library still closing a device on a thread of its own.
    _exit(0);
}
