// The memory file over the embedded image: clamped reads and seeks, and the image loading through it.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "classic/classic.h"
#include "host/memfile.h"
#include "loader/loader.h"
#include "loader/stream.h"
#include "replay/replay.h"
#include "tests/support/module_compare.h"
#include "tests/support/raw_match.h"
#include "tests/support/xm_reader.h"
#include "tools/support/byte_stream.h"

namespace {

// Each test reopens the memory file and records the image size, but the read position is shared
// state that one test leaves for the next, so every test seeks with At before it relies on a
// position.
class MemFile : public ::testing::Test {
protected:
    void SetUp() override {
        handle = MemOpen(nullptr);
        size = memFileSize;
    }
    // Mode 0 seeks from the start, and the result is clamped into 0..size.
    void At(int32_t position) { MemSeek(handle, position, 0); }
    void* handle = nullptr;
    int32_t size = 0;
};

TEST_F(MemFile, OpenPresentsTheImageAndKeepsThePosition) {
    At(5);
    void* again = MemOpen("ignored name");
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(memFileSize, moduleImageSize);
    EXPECT_EQ(memFileBase, moduleImage);
    // The open only presents the image again; it leaves the earlier position of 5 in place.
    EXPECT_EQ(MemTell(again), 5);
    EXPECT_GT(moduleImageSize, 336) << "the image holds at least a module header";
}

TEST_F(MemFile, ReadPastTheEndIsShortenedAndTheNextReadGetsNothing) {
    At(size - 4);
    uint8_t buffer[10];
    std::memset(buffer, 0xCC, sizeof(buffer));
    // Only the 4 bytes before the end exist, so the count comes back as 4 and buffer[4] keeps its
    // 0xCC fill.
    EXPECT_EQ(MemRead(buffer, 10, handle), 4);
    EXPECT_EQ(0, std::memcmp(buffer, moduleImage + size - 4, 4));
    EXPECT_EQ(buffer[4], 0xCC);
    EXPECT_EQ(MemTell(handle), size);

    std::memset(buffer, 0xCC, sizeof(buffer));
    EXPECT_EQ(MemRead(buffer, 10, handle), 0);
    EXPECT_EQ(buffer[0], 0xCC) << "nothing copied";
    EXPECT_EQ(MemTell(handle), size);
}

TEST_F(MemFile, ReadOfExactlyTheBytesLeftGetsThemAll) {
    At(size - 17);
    uint8_t buffer[17];
    EXPECT_EQ(MemRead(buffer, 17, handle), 17);
    EXPECT_EQ(0, std::memcmp(buffer, moduleImage + size - 17, 17));
    EXPECT_EQ(MemTell(handle), size);
}

TEST_F(MemFile, ReadsCopyTheImageInOrder) {
    At(0);
    std::vector<uint8_t> copy(static_cast<size_t>(size));
    int32_t done = 0;
    // Chunk sizes run 1, 4, 13, 40, 121 and so on, and each is cut to the bytes still left, so the
    // last read ends exactly at the end. ASSERT_GT stops the loop if a read ever returns 0.
    for (int32_t chunk = 1; done < size; chunk = chunk * 3 + 1) {
        const int32_t got = MemRead(copy.data() + done, std::min(chunk, size - done), handle);
        ASSERT_GT(got, 0);
        done += got;
        EXPECT_EQ(MemTell(handle), done);
    }
    EXPECT_EQ(0, std::memcmp(copy.data(), moduleImage, copy.size()));
}

TEST_F(MemFile, NegativeOrZeroCountReadsNothing) {
    At(10);
    uint8_t buffer[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    EXPECT_EQ(MemRead(buffer, 0, handle), 0);
    // A negative count is treated like zero: nothing is copied and the position stays at 10.
    EXPECT_EQ(MemRead(buffer, -3, handle), 0);
    EXPECT_EQ(buffer[0], 0xCC);
    EXPECT_EQ(MemTell(handle), 10);
}

TEST_F(MemFile, SeekModesAndClamping) {
    struct Case {
        int32_t start;
        int32_t offset;
        int8_t mode;
        // When set, expected counts back from the end, so {0, -17, 2, true, 17} means a position
        // of size - 17.
        bool fromEnd;  // expected position counted back from the end
        int32_t expected;
    };
    const Case cases[] = {
        {0, 10, 0, false, 10},
        {7, 0, 0, false, 0},
        {0, INT32_MAX, 0, true, 0},  // beyond the end: at the end
        {10, 5, 1, false, 15},
        {10, -3, 1, false, 7},
        {10, INT32_MAX, 1, true, 0},  // no overflow of the position
        {0, 10, 2, true, 0},
        {0, -17, 2, true, 17},
        {0, -1, 3, true, 1},  // every mode other than 0 and 1 seeks from the end
        {0, 0, 127, true, 0},
        {0, -2, -1, true, 2},
        {0, -5, -128, true, 5},
        {0, -5, 0, false, 0},  // before the start: clamped to the start
        {10, -100, 1, false, 0},
        {10, INT32_MIN, 1, false, 0},
        {0, INT32_MIN, 2, false, 0},
    };
    for (const Case& c : cases) {
        At(c.start);
        MemSeek(handle, c.offset, c.mode);
        // Positions counted from the end are turned into absolute ones here, since the image size
        // is only known at run time.
        const int32_t expected = c.fromEnd ? size - c.expected : c.expected;
        EXPECT_EQ(MemTell(handle), expected) << "start " << c.start << " offset " << c.offset << " mode " << int(c.mode);
        EXPECT_EQ(memFilePos, expected);
    }
}

TEST_F(MemFile, CloseChangesNothing) {
    At(20);
    MemClose(handle);
    // MemClose resets nothing: the position stays at 20, and the read below still works and moves
    // it to 21.
    EXPECT_EQ(MemTell(handle), 20);
    uint8_t byte;
    EXPECT_EQ(MemRead(&byte, 1, handle), 1);
    EXPECT_EQ(byte, moduleImage[20]);
    MemClose(nullptr);
    EXPECT_EQ(MemTell(MemOpen(nullptr)), 21) << "a later open continues where the last use left";
}

TEST(CopyBytes, CopiesOneByteAtATimeUpwards) {
    uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    // With dest one byte above source, each step copies the byte that was just written, so the 1
    // spreads to indices 1 through 4 and index 5 keeps its 6.
    CopyBytes(bytes + 1, bytes, 0);
    EXPECT_EQ(bytes[1], 2) << "a count of 0 copies nothing";
    // Overlapping forwards: an ascending byte copy carries the first byte along.
    CopyBytes(bytes + 1, bytes, 4);
    const uint8_t expected[6] = {1, 1, 1, 1, 1, 6};
    EXPECT_EQ(0, std::memcmp(bytes, expected, 6));
    uint8_t target[3] = {};
    const uint8_t source[3] = {7, 8, 9};
    CopyBytes(target, source, 3);
    EXPECT_EQ(0, std::memcmp(target, source, 3));
}

TEST(EmbeddedImage, LoadsThroughTheMemoryFileExactlyAsItsBytesSay) {
    // Setting a position first shows that the load does not depend on where an earlier use left
    // the file.
    MemSeek(MemOpen(nullptr), 1234, 0);  // the loader starts from the beginning wherever the file stands
    // ModuleLoad then reads only through these memory-file functions, so the null name passed to
    // it reaches MemOpen, which ignores it.
    SetStreamCallbacks(MemOpen, MemClose, MemRead, MemSeek, MemTell);
    Module* fromMemFile = ModuleLoad(nullptr, nullptr);
    ASSERT_NE(fromMemFile, nullptr);

    const std::vector<uint8_t> bytes(moduleImage, moduleImage + moduleImageSize);
    xmt::RawXm raw;
    std::string reason;
    ASSERT_TRUE(xmt::ReadXm(bytes, &raw, &reason)) << reason;
    // raw.end equal to the byte count shows the parse used the whole image with nothing left after
    // it.
    EXPECT_EQ(raw.end, bytes.size()) << "the last read ends on the image's last byte";
    EXPECT_TRUE(xmt::MatchesRawXm(fromMemFile, raw));

    // The classic load plays by the classic rules alone; the tick handler is the loader's, not the song's.
    EXPECT_EQ(fromMemFile->tickHandler, &ClassicSequencerTick);
    Module* fromBytes = LoadModuleFromBytes(bytes);
    ASSERT_NE(fromBytes, nullptr);
    // The tick handler comes from the loader and not from the bytes, so it is copied over before
    // SameSongData compares the song data alone.
    fromBytes->tickHandler = fromMemFile->tickHandler;
    EXPECT_TRUE(xmt::SameSongData(fromMemFile, fromBytes));
    ModuleFree(fromBytes);
    ModuleFree(fromMemFile);
}

}  // namespace
