#include "tools/xmrender/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// As many links as the system itself follows before it reports a loop.
constexpr int MAX_SYMLINK_HOPS = 40;
constexpr mode_t NEW_FILE_MODE = 0666;  // before the umask, as any program creating a file
constexpr mode_t PERMISSION_BITS = 07777;
constexpr char TEMP_SUFFIX[] = ".partial-XXXXXX";
constexpr size_t COPY_CHUNK = size_t{1} << 16;
constexpr int NAME_ATTEMPTS = 16;

// The named temporary file of the render in progress, removed if a signal ends the program; a plain
// array because the handler may only make async-signal-safe calls.
char pendingTemp[PATH_MAX];
volatile sig_atomic_t pendingTempSet = 0;
// Every signal whose default action ends the program and that a handler can catch.
constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1,   SIGUSR2, SIGALRM, SIGPIPE,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGTRAP, SIGSYS,  SIGPOLL};
constexpr int SIGNAL_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];
bool handled[SIGNAL_COUNT];

void RemovePendingAndReraise(int signal) {
    if (pendingTempSet) unlink(pendingTemp);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A signal the program was started with ignored (nohup, a shell's background job) stays ignored.
void WatchTemp(const std::string& path) {
    if (path.size() >= sizeof pendingTemp) return;
    std::memcpy(pendingTemp, path.c_str(), path.size() + 1);
    pendingTempSet = 1;
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        struct sigaction current {};
        handled[i] = sigaction(ENDING_SIGNALS[i], nullptr, &current) == 0 && current.sa_handler != SIG_IGN;
        if (!handled[i]) continue;
        struct sigaction action {};
        action.sa_handler = RemovePendingAndReraise;
        sigemptyset(&action.sa_mask);
        sigaction(ENDING_SIGNALS[i], &action, nullptr);
    }
}

void ForgetTemp() {
    pendingTempSet = 0;
    for (int i = 0; i < SIGNAL_COUNT; ++i)
        if (handled[i]) std::signal(ENDING_SIGNALS[i], SIG_DFL), handled[i] = false;
}

// Holds back the signals that end the program while a finished render takes the target's place, so
// that the target is never left half written; they act once it is done.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : ENDING_SIGNALS) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

std::string Reason(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Follows symbolic links to the file they finally name; that file need not exist (a dangling link
// creates the file it names). False with errno set on a loop or an unreadable link.
bool FollowLinks(const std::string& path, std::string* target) {
    std::string current = path;
    for (int hop = 0; hop <= MAX_SYMLINK_HOPS; ++hop) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            // Missing or not a link: the open that follows reports any other problem.
            *target = current;
            return true;
        }
        std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = readlink(current.c_str(), link.data(), link.size());
        if (n < 0) return false;
        if (static_cast<size_t>(n) >= link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string text(link.data(), static_cast<size_t>(n));
        current = text.front() == '/' ? text : FolderOf(current) + "/" + text;
    }
    errno = ELOOP;
    return false;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

bool OpenInPlace(OutputFile* out) {
    out->fd = open(out->target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (out->fd < 0) {
        out->error = Reason("cannot write", errno);
        return false;
    }
    return true;
}

// A file with no name in the target's folder, where the system can make one and name it later
// (through /proc): nothing is left behind however the program ends.
bool OpenAnonymousTemp(OutputFile* out) {
#ifdef O_TMPFILE
    if (access("/proc/self/fd", X_OK) != 0) return false;
    out->fd = open(FolderOf(out->target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (out->fd < 0) return false;
    out->tempAnonymous = true;
    return true;
#else
    (void)out;
    return false;
#endif
}

bool OpenTemp(OutputFile* out, bool allowAnonymous) {
    out->throughTemp = true;
    if (allowAnonymous && OpenAnonymousTemp(out)) return true;
    std::string name = out->target + TEMP_SUFFIX;
    out->fd = mkostemp(name.data(), O_CLOEXEC);  // read and written: a hard-linked target copies from it
    if (out->fd < 0) {
        out->error = Reason(("cannot create a file in " + FolderOf(out->target)).c_str(), errno);
        return false;
    }
    out->tempPath = name;
    WatchTemp(name);
    return true;
}

void CloseQuietly(OutputFile* out) {
    if (out->fd >= 0) close(out->fd);
    out->fd = -1;
}

}  // namespace

bool IdentityOf(const std::string& path, FileIdentity* identity) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    *identity = {st.st_dev, st.st_ino};
    return true;
}

bool OutputOpen(OutputFile* out, const std::string& path, const OutputRules& rules) {
    *out = OutputFile{};
    out->path = path;
    if (!FollowLinks(path, &out->target)) {
        out->error = Reason("cannot write", errno);
        return false;
    }
    struct stat st;
    bool opened;
    if (stat(out->target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            out->error = Reason("cannot write", EISDIR);
            return false;
        }
        for (const FileIdentity& input : rules.inputs) {
            if (input.device == st.st_dev && input.inode == st.st_ino) {
                out->error = "is the input file; refusing to write over it";
                return false;
            }
        }
        const bool regular = S_ISREG(st.st_mode);
        if (!regular) {
            opened = OpenInPlace(out);
        } else if (!rules.replaceExisting) {
            out->error = "already exists; give --force to replace it";
            return false;
        } else if (faccessat(AT_FDCWD, out->target.c_str(), W_OK, AT_EACCESS) != 0) {
            // Replacing would get past a file the user may not write; it is refused as writing it would be.
            out->error = Reason("cannot write", errno);
            return false;
        } else {
            out->replacesFile = true;
            out->hardLinked = st.st_nlink > 1;
            out->mode = st.st_mode & PERMISSION_BITS;
            out->owner = st.st_uid;
            out->group = st.st_gid;
            opened = OpenTemp(out, rules.allowAnonymousTemp);
        }
    } else if (errno == ENOENT) {
        out->mode = NEW_FILE_MODE & ~CurrentUmask();
        opened = OpenTemp(out, rules.allowAnonymousTemp);
    } else {
        out->error = Reason("cannot write", errno);
        return false;
    }
    if (!opened) return false;
    out->seekable = lseek(out->fd, 0, SEEK_CUR) >= 0;
    return true;
}

bool OutputWrite(OutputFile* out, const void* data, size_t size) {
    if (out->failed) return false;
    if (!WriteAll(out->fd, static_cast<const uint8_t*>(data), size)) {
        out->failed = true;
        out->error = Reason("cannot write", errno);
        return false;
    }
    return true;
}

bool OutputWriteAt(OutputFile* out, off_t offset, const void* data, size_t size) {
    if (out->failed || !out->seekable) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = pwrite(out->fd, bytes, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            out->failed = true;
            out->error = Reason("cannot write", n < 0 ? errno : EIO);
            return false;
        }
        bytes += n;
        offset += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// Overwrites the hard-linked target with the finished temporary file: the space is reserved first, so a
// full disk refuses before a byte of the old file changes.
bool CopyOverLinkedTarget(OutputFile* out, const char** step, int* reason) {
    const off_t size = lseek(out->fd, 0, SEEK_END);
    const int target = open(out->target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (size < 0 || target < 0) {
        *step = "cannot write", *reason = errno;
        if (target >= 0) close(target);
        return false;
    }
    const int reserved = posix_fallocate(target, 0, size);
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
        *step = "cannot write", *reason = reserved;
        close(target);
        return false;
    }
    std::vector<uint8_t> buffer(COPY_CHUNK);
    for (off_t at = 0; at < size;) {
        const ssize_t n = pread(out->fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *step = "cannot read the finished render", *reason = n < 0 ? errno : EIO;
            close(target);
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = pwrite(target, buffer.data() + done, static_cast<size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *step = "cannot write", *reason = w < 0 ? errno : EIO;
                close(target);
                return false;
            }
            done += w;
        }
        at += n;
    }
    if (ftruncate(target, size) != 0 || fsync(target) != 0) {
        *step = "cannot write", *reason = errno;
        close(target);
        return false;
    }
    if (close(target) != 0) {
        *step = "cannot write", *reason = errno;
        return false;
    }
    return true;
}

// Gives the anonymous temporary file a name beside the target (a fresh one each try).
bool NameAnonymousTemp(OutputFile* out, std::string* name) {
    const std::string source = "/proc/self/fd/" + std::to_string(out->fd);
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        std::string candidate = out->target + TEMP_SUFFIX;
        // mkstemp's own letters, from a file made and removed at once: a name free a moment ago.
        const int probe = mkostemp(candidate.data(), O_CLOEXEC);
        if (probe < 0) return false;
        close(probe);
        unlink(candidate.c_str());
        if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            *name = candidate;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

}  // namespace

bool OutputCommit(OutputFile* out) {
    if (out->failed) {
        const std::string error = out->error;
        OutputAbort(out);
        out->error = error;
        return false;
    }
    if (!out->throughTemp) {
        const int closed = close(out->fd);
        out->fd = -1;
        if (closed != 0) out->error = Reason("cannot write", errno);
        return closed == 0;
    }
    const SignalsHeld held;
    const char* step = nullptr;
    int reason = 0;
    if (out->hardLinked) {
        CopyOverLinkedTarget(out, &step, &reason);
    } else {
        // The owner first: changing it clears set-user-ID bits that the mode then restores. Only a
        // privileged user can give a file away, so a refusal there is no failure.
        if (out->replacesFile) {
            struct stat st;
            if (fstat(out->fd, &st) == 0 && (st.st_uid != out->owner || st.st_gid != out->group)) {
                const int ignored = fchown(out->fd, out->owner, out->group);
                (void)ignored;
            }
        }
        if (fchmod(out->fd, out->mode) != 0) {
            step = "cannot set the permissions", reason = errno;
        } else if (out->replacesFile && fsync(out->fd) != 0) {
            // Replacing: the data must be on disk before the old file's name points at it, or a crash
            // could lose both. A new file has nothing to lose and is simply renamed into place.
            step = "cannot write", reason = errno;
        } else if (out->tempAnonymous) {
            if (NameAnonymousTemp(out, &out->tempPath)) {
                WatchTemp(out->tempPath);
            } else {
                step = "cannot create a file in its folder", reason = errno;
            }
        }
        if (step == nullptr && rename(out->tempPath.c_str(), out->target.c_str()) != 0)
            step = "cannot replace it", reason = errno;
    }
    if (close(out->fd) != 0 && step == nullptr) step = "cannot write", reason = errno;
    out->fd = -1;
    if (step != nullptr) {
        if (!out->tempPath.empty()) unlink(out->tempPath.c_str());
        out->error = Reason(step, reason);
    } else if (out->hardLinked && !out->tempPath.empty()) {
        unlink(out->tempPath.c_str());
    }
    ForgetTemp();
    out->tempPath.clear();
    return step == nullptr;
}

void OutputAbort(OutputFile* out) {
    CloseQuietly(out);
    if (!out->tempPath.empty()) {
        unlink(out->tempPath.c_str());
        ForgetTemp();
        out->tempPath.clear();
    }
}
