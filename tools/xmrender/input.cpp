#include "tools/xmrender/input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// A mapped file that another program shortens under us faults on the pages it lost. That ends the
// render with a message and exit 1 instead of a crash (only async-signal-safe calls here).
constexpr char SHRUNK_MESSAGE[] = "xmrender: the input file became shorter while it was read\n";
constexpr int EXIT_INPUT_FAILED = 1;
struct sigaction previousBusHandler;

void InputShrank(int) {
    const ssize_t ignored = write(STDERR_FILENO, SHRUNK_MESSAGE, sizeof SHRUNK_MESSAGE - 1);
    (void)ignored;
    _exit(EXIT_INPUT_FAILED);
}

constexpr size_t FIRST_CAPACITY = size_t{1} << 16;

bool StartsUnlikeXm(const uint8_t* bytes, size_t size) {
    return std::memcmp(bytes, XM_SIGNATURE, std::min(size, XM_SIGNATURE_LENGTH)) != 0;
}

std::string TooLarge(size_t maxBytes) {
    return "longer than " + std::to_string(maxBytes) + " bytes (" + std::to_string(maxBytes >> 20) +
           " MiB), more than any XM module needs";
}

// A regular file within the limit is mapped whole, its pages filled in at once (one call instead of a
// fault per page); false where the system refuses, and the file is read instead.
bool MapWhole(int fd, size_t fileBytes, InputBytes& input) {
    if (fileBytes == 0) return false;
    void* mapping = mmap(nullptr, fileBytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapping == MAP_FAILED) return false;
    input.Map(static_cast<const uint8_t*>(mapping), fileBytes);
    return true;
}

bool ReadAll(int fd, size_t maxBytes, InputBytes& input, std::string& error) {
    // One byte past the limit tells a file of exactly maxBytes from a longer one.
    const size_t limit = maxBytes + 1;
    // A regular file says its size: one too long is refused once its start shows it is a module at all.
    struct stat st;
    const bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool tooLong = sized && static_cast<uint64_t>(st.st_size) > maxBytes;
    if (sized && !tooLong && MapWhole(fd, static_cast<size_t>(st.st_size), input)) return true;
    std::vector<uint8_t>& bytes = input.buffer();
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

void InputBytes::Map(const uint8_t* mapping, size_t bytes) {
    Release();
    struct sigaction onFault {};
    onFault.sa_handler = InputShrank;
    sigemptyset(&onFault.sa_mask);
    sigaction(SIGBUS, &onFault, &previousBusHandler);
    mapping_ = mapping;
    mappedBytes_ = bytes;
}

void InputBytes::Release() {
    if (mapping_ != nullptr) {
        munmap(const_cast<uint8_t*>(mapping_), mappedBytes_);
        sigaction(SIGBUS, &previousBusHandler, nullptr);
    }
    mapping_ = nullptr;
    mappedBytes_ = 0;
    buffer_ = std::vector<uint8_t>();
}

bool ReadInput(const std::string& path, size_t maxBytes, InputBytes& input, std::string& error) {
    input.Release();
    if (path == "-") return ReadAll(STDIN_FILENO, maxBytes, input, error);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    const bool ok = ReadAll(fd, maxBytes, input, error);
    close(fd);
    return ok;
}
