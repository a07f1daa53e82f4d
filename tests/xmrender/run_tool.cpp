/*
 * Runs the xmrender binary at XMRENDER_PATH as a forked child and reports how it ended.
 * RunXmrender forks, and ExecChild applies the RunSetup in the child: working folder, streams,
 * limits, signal dispositions and dropped write power. ExecChild ends in execv or
 * _exit(SETUP_REFUSED). The parent polls every few milliseconds, draining an optional FIFO,
 * sending an optional interrupt once and killing the child past the time bound. It then reaps the
 * child and reads stdout and stderr back from files in a separate TempFolder. The other helpers
 * read, write and list files and format a result for messages.
 */
#include "tests/xmrender/run_tool.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/capability.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Exit code of a child that could not take its limits or privileges (not one xmrender uses).
constexpr int SETUP_REFUSED = 125;
// Length of one wait round; the timeout and interrupt are checked once per round, so a run can
// overshoot its bound by about this much.
constexpr int POLL_MILLISECONDS = 5;
constexpr mode_t CHILD_UMASK = 022;

// read on an empty FIFO that still has a writer returns EAGAIN only when the descriptor is
// nonblocking; a blocking drainFd would stall here.
void Drain(int fd, std::string* into) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into->append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;  // nothing more for now (EAGAIN) or no writer (0)
    }
}

// In the child: root's power to write where the mode forbids it is dropped from the bounding set (so the
// program it becomes runs without it) and from its own sets (so a folder can be tried here).
bool LoseWritePower() {
    if (geteuid() == 0) {
        if (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0) return false;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (syscall(SYS_capget, &header, data) != 0) return false;
        // CAP_DAC_OVERRIDE is below 32, so its bit sits in the first of the data words.
        const uint32_t bit = 1u << CAP_DAC_OVERRIDE;
        data[0].effective &= ~bit;
        data[0].permitted &= ~bit;
        data[0].inheritable &= ~bit;
        if (syscall(SYS_capset, &header, data) != 0) return false;
    }
    return true;
}

// The folder must refuse a new file, or the case cannot be made on this machine.
bool RefusesNewFiles(const std::string& folder) {
    const std::string probe = folder + "/probe";
    // Any failed open counts as refusal; a probe that was created is removed again, leaving the
    // folder as it was.
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
        return false;
    }
    return true;
}

[[noreturn]] void ExecChild(const RunSetup& setup, const std::string& outPath, const std::string& errPath) {
    // Every setup failure ends with _exit, which runs no exit handlers and flushes no stdio
    // buffers the child copied from the parent.
    if (chdir(setup.folder.c_str()) != 0) _exit(SETUP_REFUSED);
    umask(CHILD_UMASK);
    signal(SIGPIPE, SIG_DFL);
    const int in = setup.stdinFd >= 0 ? setup.stdinFd : open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(SETUP_REFUSED);
    if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0)
        _exit(SETUP_REFUSED);
    // The program does not inherit the FIFO's read end; only the parent reads from it.
    if (setup.drainFd >= 0) close(setup.drainFd);
    if (setup.fileSizeLimit > 0) {
        // The write then fails with EFBIG instead of the signal ending the program.
        signal(SIGXFSZ, setup.fileSizeSignal ? SIG_DFL : SIG_IGN);
        // Soft and hard limits are equal, so the program cannot raise the limit.
        const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(SETUP_REFUSED);
    }
    if (setup.ignoredSignal != 0) signal(setup.ignoredSignal, SIG_IGN);
    if (setup.addressSpaceLimit > 0) {
        const rlimit limit{setup.addressSpaceLimit, setup.addressSpaceLimit};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(SETUP_REFUSED);
    }
    const bool lockedFolder = !setup.unwritableFolder.empty();
    // Write power goes first: root still holding it would create the probe in a 0555 folder, and
    // the check would refuse the run.
    if ((setup.obeyPermissions || lockedFolder) && !LoseWritePower()) _exit(SETUP_REFUSED);
    if (lockedFolder && !RefusesNewFiles(setup.unwritableFolder)) _exit(SETUP_REFUSED);
    // putenv keeps the pointers, not copies; the strings stay valid until execv replaces this
    // process image.
    for (const std::string& entry : setup.environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(XMRENDER_PATH));
    for (const std::string& a : setup.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(XMRENDER_PATH, argv.data());
    _exit(SETUP_REFUSED);
}

}  // namespace

TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/xmrender-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Folders a case made read-only must become writable again for the removal (as a non-root user).
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Each directory is made writable as it is reached, before remove_all must unlink its
        // entries; symlinked directories are left alone.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ignored);
}

RunResult RunXmrender(const RunSetup& setup) {
    RunResult result;
    // The streams go to files outside the folder the program writes in, so they never show in listings.
    TempFolder streams;
    const std::string outPath = streams / "stdout";
    const std::string errPath = streams / "stderr";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) ExecChild(setup, outPath, errPath);

    int status = 0;
    bool interrupted = false;
    for (;;) {
        if (setup.drainFd >= 0) {
            pollfd p{setup.drainFd, POLLIN, 0};
            // The wait is up to 5 ms; if nothing arrived, Drain finds nothing and returns.
            poll(&p, 1, POLL_MILLISECONDS);
            Drain(setup.drainFd, &result.drained);
        } else {
            usleep(POLL_MILLISECONDS * 1000);
        }
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Sent at most once; an interruptAfterSeconds of 0 sends it after the first round.
        if (setup.interruptSignal != 0 && !interrupted && elapsed >= setup.interruptAfterSeconds) {
            kill(pid, setup.interruptSignal);
            interrupted = true;
        }
        if (elapsed > setup.timeoutSeconds) {
            kill(pid, SIGKILL);
            // The blocking wait reaps the killed child, so status then reports SIGKILL and no
            // zombie is left.
            waitpid(pid, &status, 0);
            result.timedOut = true;
            break;
        }
    }
    // Collects what was written between the last poll and the exit.
    if (setup.drainFd >= 0) Drain(setup.drainFd, &result.drained);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    // A program that itself exits with 125 is also reported as refused.
    result.setupRefused = result.exitCode == SETUP_REFUSED;
    result.out = ReadWholeFile(outPath);
    result.err = ReadWholeFile(errPath);
    return result;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    // readdir gives no fixed order; sorting makes listings comparable between runs.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Describe(const RunResult& r) {
    std::ostringstream s;
    if (r.timedOut)
        s << "killed after " << r.seconds << " s";
    else if (r.signal != 0)
        s << "ended by signal " << r.signal;
    else
        s << "exit " << r.exitCode;
    s << "; stderr: \"" << r.err << "\"";
    return s.str();
}
