#include "tools/xmrender/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t FIRST_CAPACITY = size_t{1} << 16;

bool StartsUnlikeXm(const uint8_t* bytes, size_t size) {
    return std::memcmp(bytes, XM_SIGNATURE, std::min(size, XM_SIGNATURE_LENGTH)) != 0;
}

std::string TooLarge(size_t maxBytes) {
    return "longer than " + std::to_string(maxBytes) + " bytes, more than an XM module can be";
}

bool ReadAll(int fd, size_t maxBytes, std::vector<uint8_t>& bytes, std::string& error) {
    // One byte past the limit tells a file of exactly maxBytes from a longer one.
    const size_t limit = maxBytes + 1;
    // A regular file says its size: one too long is refused once its start shows it is a module at all.
    struct stat st;
    const bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool tooLong = sized && static_cast<uint64_t>(st.st_size) > maxBytes;
    if (sized && !tooLong) bytes.reserve(static_cast<size_t>(st.st_size) + 1);
    size_t size = 0;
    for (;;) {
        if (size == bytes.size()) {
            // Doubling, but never past the limit, so a 2 GiB input does not ask for 4 GiB.
            const size_t grown = std::min(limit, std::max(FIRST_CAPACITY, 2 * bytes.size()));
            bytes.reserve(grown);
            bytes.resize(grown);
        }
        const ssize_t n = read(fd, bytes.data() + size, bytes.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        size += static_cast<size_t>(n);
        if (StartsUnlikeXm(bytes.data(), size)) break;
        if (size > maxBytes || (tooLong && size >= XM_SIGNATURE_LENGTH)) {
            error = TooLarge(maxBytes);
            return false;
        }
    }
    bytes.resize(size);
    return true;
}

}  // namespace

bool ReadInput(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    if (path == "-") return ReadAll(STDIN_FILENO, maxBytes, bytes, error);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    const bool ok = ReadAll(fd, maxBytes, bytes, error);
    close(fd);
    return ok;
}
