// Inputs that never end: xmrender reads no more than a module can be, stops at once when the start is
// not a module, and turns running out of memory into a message and exit 1 instead of an abort.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/xmrender/run_tool.h"
#include "tools/xmrender/input.h"

namespace {

constexpr double HANG_SECONDS = 60.0;  // only a hang takes this long; the time seen is reported
// Less than the reading limit needs, so the buffer's growth runs out of memory before the limit.
constexpr uint64_t SMALL_ADDRESS_SPACE = uint64_t{160} << 20;
constexpr size_t SMALL_LIMIT = 4096;
constexpr size_t FEED_CHUNK = 65536;
constexpr int WIDE_PIPE_BYTES = 1 << 20;
constexpr size_t ENDLESS = SIZE_MAX;

const std::string SIGNATURE(XM_SIGNATURE, XM_SIGNATURE_LENGTH);

// Writes prefix and then zeros (up to total bytes, or endlessly) into a pipe until the reader goes.
class PipeFeeder {
public:
    explicit PipeFeeder(std::string prefix, size_t total = ENDLESS) {
        signal(SIGPIPE, SIG_IGN);
        if (pipe(fds_) != 0) throw std::runtime_error("pipe failed");
        // A wide pipe: fewer turns between writer and reader on a busy machine (where allowed).
        fcntl(fds_[1], F_SETPIPE_SZ, WIDE_PIPE_BYTES);
        thread_ = std::thread([this, prefix = std::move(prefix), total] {
            std::string chunk = prefix;
            size_t sent = 0;
            for (;;) {
                if (chunk.empty()) chunk.assign(FEED_CHUNK, '\0');
                if (total - sent < chunk.size()) chunk.resize(total - sent);
                if (chunk.empty()) break;
                const ssize_t n = write(fds_[1], chunk.data(), chunk.size());
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
                bytesSent_.store(sent);
                chunk.erase(0, static_cast<size_t>(n));
            }
            close(fds_[1]);
        });
    }
    ~PipeFeeder() {
        CloseReadEnd();
        thread_.join();
    }
    int readEnd() const { return fds_[0]; }
    void CloseReadEnd() {
        if (fds_[0] >= 0) close(fds_[0]);
        fds_[0] = -1;
    }
    size_t bytesSent() const { return bytesSent_.load(); }

private:
    int fds_[2] = {-1, -1};
    std::atomic<size_t> bytesSent_{0};
    std::thread thread_;
};

TEST(XmrenderInput, DevZeroRefusedAtOnce) {
    TempFolder folder;
    RunSetup setup{{"--quiet", "-o", "out.wav", "/dev/zero"}, folder.path()};
    setup.timeoutSeconds = HANG_SECONDS;
    const RunResult r = RunXmrender(setup);
    std::printf("xmrender /dev/zero: %.3f s, %s\n", r.seconds, Describe(r).c_str());
    RecordProperty("seconds", std::to_string(r.seconds));
    EXPECT_FALSE(r.timedOut) << "still reading /dev/zero after " << r.seconds << " s";
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("not an XM module"), std::string::npos) << r.err;
    EXPECT_TRUE(FolderEntries(folder.path()).empty());
}

TEST(XmrenderInput, EndlessModuleHeaderRunsOutOfMemoryCleanly) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build reserves more address space than the limit this case sets";
#endif
    TempFolder folder;
    PipeFeeder feeder(SIGNATURE);
    RunSetup setup{{"--quiet", "-o", "out.wav", "-"}, folder.path()};
    setup.stdinFd = feeder.readEnd();
    setup.addressSpaceLimit = SMALL_ADDRESS_SPACE;
    setup.timeoutSeconds = HANG_SECONDS;
    const RunResult r = RunXmrender(setup);
    feeder.CloseReadEnd();
    std::printf("xmrender on an endless module under %llu MiB: %.3f s, %zu MiB fed, %s\n",
                static_cast<unsigned long long>(SMALL_ADDRESS_SPACE >> 20), r.seconds, feeder.bytesSent() >> 20,
                Describe(r).c_str());
    RecordProperty("seconds", std::to_string(r.seconds));
    ASSERT_FALSE(r.setupRefused) << "the address-space limit could not be set";
    EXPECT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.signal, 0) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
    EXPECT_TRUE(FolderEntries(folder.path()).empty());
}

// An endless stream that starts like a module, and a file padded past the limit: refused with the
// reason once the limit is read (at once for the file, whose size says it), however much memory there is.
TEST(XmrenderInput, EndlessModuleHeaderRefusedAtTheLimit) {
    TempFolder folder;
    PipeFeeder feeder(SIGNATURE);
    RunSetup setup{{"--quiet", "-o", "out.wav", "-"}, folder.path()};
    setup.stdinFd = feeder.readEnd();
    setup.timeoutSeconds = HANG_SECONDS;
    const RunResult r = RunXmrender(setup);
    feeder.CloseReadEnd();
    std::printf("xmrender on an endless module: %.3f s, %zu MiB fed, %s\n", r.seconds, feeder.bytesSent() >> 20,
                Describe(r).c_str());
    EXPECT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("longer than " + std::to_string(MAX_INPUT_BYTES) + " bytes"), std::string::npos) << r.err;
    EXPECT_LE(feeder.bytesSent(), MAX_INPUT_BYTES + (size_t{16} << 20)) << "read on past the limit";
    EXPECT_TRUE(FolderEntries(folder.path()).empty());

    const std::string padded = folder / "padded.xm";
    WriteWholeFile(padded, ReadWholeFile(XMSOLO_SOURCE_DIR "/assets/song.xm"));
    ASSERT_EQ(truncate(padded.c_str(), static_cast<off_t>(MAX_INPUT_BYTES + 1)), 0);  // sparse: no disk used
    RunSetup file{{"--quiet", "-o", "out.wav", "padded.xm"}, folder.path()};
    const RunResult f = RunXmrender(file);
    EXPECT_EQ(f.exitCode, 1) << Describe(f);
    EXPECT_NE(f.err.find("longer than"), std::string::npos) << f.err;
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"padded.xm"});
}

// The reading itself, with a small limit in place of the loader's 2 GiB, from a regular file and from
// a pipe (which has no size to look at first).
struct LimitCase {
    const char* name;
    std::string content;
    bool accepted;
    size_t mostBytesKept;  // when accepted
};

const LimitCase LIMIT_CASES[] = {
    {"ExactlyTheLimit", SIGNATURE + std::string(SMALL_LIMIT - SIGNATURE.size(), 'x'), true, SMALL_LIMIT},
    {"OneBytePastTheLimit", SIGNATURE + std::string(SMALL_LIMIT + 1 - SIGNATURE.size(), 'x'), false, 0},
    {"FarPastTheLimit", SIGNATURE + std::string(64 * SMALL_LIMIT, 'x'), false, 0},
    {"NotAModuleStopsEarly", std::string(64 * SMALL_LIMIT, '\0'), true, SMALL_LIMIT + 1},
    {"ShortStart", SIGNATURE.substr(0, 5), true, 5},
    {"Empty", "", true, 0},
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class ReadLimit : public testing::TestWithParam<LimitCase> {};

void ExpectRead(const LimitCase& c, bool ok, const InputBytes& bytes, const std::string& error) {
    EXPECT_EQ(ok, c.accepted) << error;
    if (c.accepted) {
        EXPECT_LE(bytes.size(), c.mostBytesKept);
        const size_t whole = std::min(c.content.size(), c.mostBytesKept);
        EXPECT_GE(bytes.size(), std::min(whole, SIGNATURE.size()));
        EXPECT_TRUE(std::equal(bytes.data(), bytes.data() + bytes.size(), c.content.begin()))
            << "bytes changed while reading";
    } else {
        EXPECT_NE(error.find("longer than " + std::to_string(SMALL_LIMIT)), std::string::npos) << error;
    }
}

TEST_P(ReadLimit, RegularFile) {
    const LimitCase& c = GetParam();
    TempFolder folder;
    WriteWholeFile(folder / "input.xm", c.content);
    InputBytes bytes;
    std::string error;
    const bool ok = ReadInput(folder / "input.xm", SMALL_LIMIT, bytes, error);
    ExpectRead(c, ok, bytes, error);
    if (c.accepted && c.mostBytesKept >= c.content.size()) {
        EXPECT_EQ(bytes.size(), c.content.size());
    }
}

TEST_P(ReadLimit, Pipe) {
    const LimitCase& c = GetParam();
    PipeFeeder feeder(c.content, c.content.size());
    InputBytes bytes;
    std::string error;
    const bool ok = ReadInput("/dev/fd/" + std::to_string(feeder.readEnd()), SMALL_LIMIT, bytes, error);
    ExpectRead(c, ok, bytes, error);
    if (c.accepted && c.mostBytesKept >= c.content.size()) {
        EXPECT_EQ(bytes.size(), c.content.size());
    }
}

// A regular file is mapped: one that another program shortens while it is read must end the program
// with a message and exit 1, not a bus-error crash; after the bytes are given back the handler is gone.
TEST(XmrenderInputDeathTest, FileShortenedWhileMappedEndsWithMessage) {
    TempFolder folder;
    const std::string path = folder / "input.xm";
    const size_t pages = 4;
    const size_t bytesLong = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    WriteWholeFile(path, SIGNATURE + std::string(bytesLong - SIGNATURE.size(), 'x'));
    EXPECT_EXIT(
        {
            InputBytes bytes;
            std::string error;
            if (!ReadInput(path, SMALL_LIMIT * pages, bytes, error)) _exit(2);
            if (truncate(path.c_str(), 0) != 0) _exit(3);
            volatile uint8_t last = bytes.data()[bytes.size() - 1];
            (void)last;
            _exit(4);
        },
        testing::ExitedWithCode(1), "input file became shorter while it was read");
    // The handler in place before (the default, or a sanitizer's own) is the one put back.
    struct sigaction before {}, now {};
    sigaction(SIGBUS, nullptr, &before);
    {
        InputBytes bytes;
        std::string error;
        WriteWholeFile(path, SIGNATURE);
        ASSERT_TRUE(ReadInput(path, SMALL_LIMIT, bytes, error)) << error;
    }
    sigaction(SIGBUS, nullptr, &now);
    EXPECT_EQ(now.sa_handler, before.sa_handler);
}

INSTANTIATE_TEST_SUITE_P(Xmrender, ReadLimit, testing::ValuesIn(LIMIT_CASES),
                         [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

}  // namespace
