#include "tools/xmrender/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <vector>

namespace {

// As many links as the system itself follows before it reports a loop.
constexpr int MAX_SYMLINK_HOPS = 40;
constexpr mode_t NEW_FILE_MODE = 0666;  // before the umask, as any program creating a file
constexpr mode_t PERMISSION_BITS = 07777;
constexpr char TEMP_SUFFIX[] = ".partial-XXXXXX";

// The temporary file of the render in progress, removed if a signal ends the program; a plain array
// because the handler may only make async-signal-safe calls.
char pendingTemp[PATH_MAX];
volatile sig_atomic_t pendingTempSet = 0;
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void RemovePendingAndReraise(int signal) {
    if (pendingTempSet) unlink(pendingTemp);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void WatchTemp(const std::string& path) {
    if (path.size() >= sizeof pendingTemp) return;
    std::memcpy(pendingTemp, path.c_str(), path.size() + 1);
    pendingTempSet = 1;
    for (int s : CLEANUP_SIGNALS) std::signal(s, RemovePendingAndReraise);
}

void ForgetTemp() {
    pendingTempSet = 0;
    for (int s : CLEANUP_SIGNALS) std::signal(s, SIG_DFL);
}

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

bool OpenInPlace(OutputFile* out, bool regular) {
    // A hard-linked regular file is emptied first, as a new render must not keep old bytes at its end.
    out->fd = open(out->target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (regular ? O_TRUNC : 0));
    if (out->fd < 0) {
        out->error = Reason("cannot write", errno);
        return false;
    }
    return true;
}

bool OpenTemp(OutputFile* out) {
    std::string name = out->target + TEMP_SUFFIX;
    out->fd = mkostemp(name.data(), O_CLOEXEC);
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

bool OutputOpen(OutputFile* out, const std::string& path) {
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
        const bool regular = S_ISREG(st.st_mode);
        if (!regular || st.st_nlink > 1) {
            opened = OpenInPlace(out, regular);
        } else if (faccessat(AT_FDCWD, out->target.c_str(), W_OK, AT_EACCESS) != 0) {
            // Replacing would get past a file the user may not write; it is refused as writing it would be.
            out->error = Reason("cannot write", errno);
            return false;
        } else {
            out->replacesFile = true;
            out->mode = st.st_mode & PERMISSION_BITS;
            out->owner = st.st_uid;
            out->group = st.st_gid;
            opened = OpenTemp(out);
        }
    } else if (errno == ENOENT) {
        out->mode = NEW_FILE_MODE & ~CurrentUmask();
        opened = OpenTemp(out);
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

bool OutputCommit(OutputFile* out) {
    if (out->failed) {
        const std::string error = out->error;
        OutputAbort(out);
        out->error = error;
        return false;
    }
    if (out->tempPath.empty()) {
        const int closed = close(out->fd);
        out->fd = -1;
        if (closed != 0) out->error = Reason("cannot write", errno);
        return closed == 0;
    }
    // The owner first: changing it clears set-user-ID bits that the mode then restores. Only a
    // privileged user can give a file away, so a refusal there is no failure.
    if (out->replacesFile) {
        struct stat st;
        if (fstat(out->fd, &st) == 0 && (st.st_uid != out->owner || st.st_gid != out->group)) {
            const int ignored = fchown(out->fd, out->owner, out->group);
            (void)ignored;
        }
    }
    const char* step = nullptr;
    int reason = 0;
    if (fchmod(out->fd, out->mode) != 0) {
        step = "cannot set the permissions", reason = errno;
    } else if (fsync(out->fd) != 0) {
        // The data must be on disk before the name points at it, or a crash could leave an empty file.
        step = "cannot write", reason = errno;
    }
    if (close(out->fd) != 0 && step == nullptr) step = "cannot write", reason = errno;
    out->fd = -1;
    if (step == nullptr && rename(out->tempPath.c_str(), out->target.c_str()) != 0)
        step = "cannot replace it", reason = errno;
    if (step != nullptr) {
        unlink(out->tempPath.c_str());
        out->error = Reason(step, reason);
    }
    const bool ok = step == nullptr;
    ForgetTemp();
    out->tempPath.clear();
    return ok;
}

void OutputAbort(OutputFile* out) {
    CloseQuietly(out);
    if (!out->tempPath.empty()) {
        unlink(out->tempPath.c_str());
        ForgetTemp();
        out->tempPath.clear();
    }
}
