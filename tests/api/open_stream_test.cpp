// Opening from streams that cannot seek: a caller's stream whose seek fails is a stream error, and a
// FIFO path is read whole, giving what the same bytes in memory give.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "include/xmsolo/xmsolo.h"

extern const unsigned char moduleImage[];
extern const int32_t moduleImageSize;

namespace {

struct Closer {
    void operator()(xmsolo_player* p) const { xmsolo_close(p); }
};
using PlayerPtr = std::unique_ptr<xmsolo_player, Closer>;

std::vector<int16_t> FirstFrames(xmsolo_player* p, size_t frames) {
    std::vector<int16_t> out(frames * 2);
    out.resize(xmsolo_render_s16(p, out.data(), frames) * 2);
    return out;
}

// Bytes read front to back; seeking fails, except (seekable) to where it already is.
struct Forward {
    const uint8_t* data;
    size_t size;
    size_t at;
    bool seekInPlace;
};

size_t ForwardRead(void* user, void* buffer, size_t bytes) {
    auto* f = static_cast<Forward*>(user);
    const size_t n = bytes < f->size - f->at ? bytes : f->size - f->at;
    std::memcpy(buffer, f->data + f->at, n);
    f->at += n;
    return n;
}

int ForwardSeek(void* user, int64_t offset, int whence) {
    auto* f = static_cast<Forward*>(user);
    const int64_t base = whence == 0 ? 0 : whence == 1 ? static_cast<int64_t>(f->at) : static_cast<int64_t>(f->size);
    return f->seekInPlace && base + offset == static_cast<int64_t>(f->at) ? 0 : -1;
}

int64_t ForwardTell(void* user) { return static_cast<int64_t>(static_cast<Forward*>(user)->at); }

TEST(OpenStream, ASeekThatFailsIsAStreamError) {
    const xmsolo_callbacks callbacks{ForwardRead, ForwardSeek, ForwardTell};
    for (bool seekInPlace : {false, true}) {
        SCOPED_TRACE(seekInPlace);
        Forward stream{moduleImage, static_cast<size_t>(moduleImageSize), 0, seekInPlace};
        xmsolo_error error = XMSOLO_OK;
        PlayerPtr p(xmsolo_open_callbacks(&callbacks, &stream, XMSOLO_DEFAULT_RATE, &error));
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(error, XMSOLO_ERROR_STREAM) << xmsolo_error_text(error);
    }
}

class FifoFolder {
public:
    FifoFolder() {
        char pattern[] = "/tmp/xmsolo-fifo-XXXXXX";
        if (mkdtemp(pattern) != nullptr) folder_ = pattern;
    }
    ~FifoFolder() {
        unlink(path().c_str());
        if (!folder_.empty()) rmdir(folder_.c_str());
    }
    std::string path() const { return folder_ + "/song.xm"; }
    bool ok() const { return !folder_.empty() && mkfifo(path().c_str(), 0600) == 0; }

private:
    std::string folder_;
};

// Writes bytes into the FIFO from another thread (the open for reading waits for it).
// The reader may stop early and close its end: the write then fails instead of ending the test.
void Feed(const std::string& path, std::string bytes) {
    signal(SIGPIPE, SIG_IGN);
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    close(fd);
}

TEST(OpenStream, AFifoPathIsReadWholeAndPlaysAsFromMemory) {
    FifoFolder folder;
    ASSERT_TRUE(folder.ok()) << "cannot make a FIFO in /tmp";
    const std::string song(reinterpret_cast<const char*>(moduleImage), static_cast<size_t>(moduleImageSize));
    std::thread writer(Feed, folder.path(), song);
    xmsolo_error error = XMSOLO_ERROR_INVALID_ARGUMENT;
    PlayerPtr fromFifo(xmsolo_open_file(folder.path().c_str(), XMSOLO_DEFAULT_RATE, &error));
    writer.join();
    ASSERT_NE(fromFifo, nullptr) << xmsolo_error_text(error);
    EXPECT_EQ(error, XMSOLO_OK);
    PlayerPtr fromMemory(xmsolo_open_memory(moduleImage, static_cast<size_t>(moduleImageSize), XMSOLO_DEFAULT_RATE, nullptr));
    ASSERT_NE(fromMemory, nullptr);
    EXPECT_EQ(xmsolo_get_duration_frames(fromFifo.get()), xmsolo_get_duration_frames(fromMemory.get()));
    EXPECT_EQ(FirstFrames(fromFifo.get(), 44100), FirstFrames(fromMemory.get(), 44100));
}

// Through a FIFO, something that is not a module is refused as such, and one cut short as cut short.
TEST(OpenStream, AFifoOfOtherBytesGivesTheLoadersReason) {
    const std::string song(reinterpret_cast<const char*>(moduleImage), static_cast<size_t>(moduleImageSize));
    const struct {
        std::string bytes;
        xmsolo_error expected;
    } cases[] = {{std::string(100000, 'x'), XMSOLO_ERROR_NOT_XM}, {song.substr(0, 200), XMSOLO_ERROR_TRUNCATED}};
    for (const auto& c : cases) {
        FifoFolder folder;
        ASSERT_TRUE(folder.ok());
        std::thread writer(Feed, folder.path(), c.bytes);
        xmsolo_error error = XMSOLO_OK;
        PlayerPtr p(xmsolo_open_file(folder.path().c_str(), XMSOLO_DEFAULT_RATE, &error));
        writer.join();
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(error, c.expected) << xmsolo_error_text(error);
    }
}

}  // namespace
