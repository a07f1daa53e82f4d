// The stream layer: a thin forwarder to the five registered callbacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "classic/classic.h"
#include "loader/loader.h"
#include "loader/stream.h"
#include "classic/classic.h"
#include "tools/support/byte_stream.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

// Records how many times each callback ran and the last arguments it received; SetUp resets it
// before every test.
struct CallbackLog {
    int opens = 0, closes = 0, reads = 0, seeks = 0, tells = 0;
    const void* name = nullptr;
    void* handle = nullptr;  // the handle the last call received
    void* buffer = nullptr;
    int32_t count = 0;
    int32_t offset = 0;
    int8_t mode = 0;
};

// The callbacks are plain function pointers with no context argument, so they log into globals.
CallbackLog calls;
// Only its address matters: LogOpen returns it, so a test can check that a handle was passed
// through by comparing addresses.
int handleTarget;
bool openSucceeds = true;
int32_t readResult = 0;
int32_t tellResult = 0;

void* LogOpen(const void* name) {
    ++calls.opens;
    calls.name = name;
    return openSucceeds ? &handleTarget : nullptr;
}
void LogClose(void* handle) {
    ++calls.closes;
    calls.handle = handle;
}
int32_t LogRead(void* buffer, int32_t count, void* handle) {
    ++calls.reads;
    calls.buffer = buffer;
    calls.count = count;
    calls.handle = handle;
    return readResult;
}
void LogSeek(void* handle, int32_t offset, int8_t mode) {
    ++calls.seeks;
    calls.handle = handle;
    calls.offset = offset;
    calls.mode = mode;
}
int32_t LogTell(void* handle) {
    ++calls.tells;
    calls.handle = handle;
    return tellResult;
}

class StreamLayer : public ::testing::Test {
protected:
    void SetUp() override {
        // The log and openSucceeds are reset before registering; readResult and tellResult are set
        // by each test that relies on them.
        calls = CallbackLog{};
        openSucceeds = true;
        SetStreamCallbacks(LogOpen, LogClose, LogRead, LogSeek, LogTell);
    }
    // Registering nulls empties the table, as AnyNullCallbackEmptiesTheWholeTable shows, so these
    // logging callbacks do not stay registered for later tests.
    void TearDown() override { SetStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr); }
    int TotalCalls() const { return calls.opens + calls.closes + calls.reads + calls.seeks + calls.tells; }
};

TEST_F(StreamLayer, NullStreamCallsNothing) {
    uint8_t buffer[4] = {};
    // The results are made nonzero so that a forwarded call would show up as a returned 4 or 9
    // instead of 0.
    readResult = 4;
    tellResult = 9;
    EXPECT_EQ(StreamRead(buffer, 4, nullptr), 0);
    EXPECT_EQ(StreamTell(nullptr), 0);
    StreamSeek(nullptr, 3, 0);
    StreamClose(nullptr);
    EXPECT_EQ(TotalCalls(), 0);
}

TEST_F(StreamLayer, OperationsForwardTheirArgumentsAndResultsUnchanged) {
    int nameTarget = 0;
    Stream* stream = StreamOpen(RegisteredStreamCallbacks(), &nameTarget);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(calls.name, &nameTarget);
    EXPECT_EQ(stream->handle, &handleTarget);

    uint8_t buffer[8];
    for (int32_t result : {8, 3, 0, -5, 100}) {  // the layer neither checks nor corrects
        readResult = result;
        EXPECT_EQ(StreamRead(buffer, 8, stream), result);
        EXPECT_EQ(calls.buffer, buffer);
        EXPECT_EQ(calls.count, 8);
        EXPECT_EQ(calls.handle, &handleTarget);
    }
    for (int32_t result : {0, 1234, -7}) {
        tellResult = result;
        // The handle is cleared before each call, which proves that this call set it.
        calls.handle = nullptr;
        EXPECT_EQ(StreamTell(stream), result);
        EXPECT_EQ(calls.handle, &handleTarget);
    }
    calls.handle = nullptr;
    StreamSeek(stream, -42, 1);
    EXPECT_EQ(calls.handle, &handleTarget);
    EXPECT_EQ(calls.offset, -42);
    EXPECT_EQ(calls.mode, 1);

    calls.handle = nullptr;
    StreamClose(stream);
    EXPECT_EQ(calls.closes, 1);
    EXPECT_EQ(calls.handle, &handleTarget);
}

TEST_F(StreamLayer, SeekModeReachesTheCallbackAsItsLowEightBits) {
    // Each pair is an input mode and its low byte as int8_t: 0x1FF keeps 0xFF, which is -1; 0x180
    // gives -128; 0x7FFFFF01 gives 1.
    const std::pair<int32_t, int8_t> cases[] = {{0, 0},     {1, 1},       {2, 2},    {0x102, 2},
                                                {0x100, 0}, {0x1FF, -1},  {-1, -1},  {0x180, -128},
                                                {127, 127}, {-256, 0},    {0x7FFFFF01, 1}};
    Stream* stream = StreamOpen(RegisteredStreamCallbacks(), nullptr);
    ASSERT_NE(stream, nullptr);
    for (auto [wide, narrow] : cases) {
        StreamSeek(stream, 5, wide);
        EXPECT_EQ(calls.mode, narrow) << wide;
        EXPECT_EQ(calls.offset, 5);
    }
    StreamClose(stream);
}

TEST_F(StreamLayer, FailedOpenLeavesNoStream) {
    openSucceeds = false;
    EXPECT_EQ(StreamOpen(RegisteredStreamCallbacks(), nullptr), nullptr);
    EXPECT_EQ(calls.opens, 1);
    // A failed open must not trigger a close on a handle that does not exist.
    EXPECT_EQ(calls.closes, 0) << "nothing was opened, so nothing is closed";
}

TEST_F(StreamLayer, AnyNullCallbackEmptiesTheWholeTable) {
    for (int missing = 0; missing < 5; ++missing) {
        // The full set is registered again on each pass so that exactly one position is null at a
        // time.
        SetStreamCallbacks(LogOpen, LogClose, LogRead, LogSeek, LogTell);
        ASSERT_TRUE(StreamCallbacksRegistered());
        SetStreamCallbacks(missing == 0 ? nullptr : LogOpen, missing == 1 ? nullptr : LogClose,
                           missing == 2 ? nullptr : LogRead, missing == 3 ? nullptr : LogSeek,
                           missing == 4 ? nullptr : LogTell);
        EXPECT_FALSE(StreamCallbacksRegistered()) << missing;
        EXPECT_EQ(StreamOpen(RegisteredStreamCallbacks(), nullptr), nullptr) << missing;
        EXPECT_EQ(calls.opens, 0) << "an empty table opens nothing";
    }
}

TEST_F(StreamLayer, PlaybackRefusesToStartWithoutAllFiveCallbacks) {
    // A minimal module with one channel and one empty pattern, so only the missing seek callback
    // can make playback refuse to start.
    xmw::ModuleSpec spec;
    spec.channels = 1;
    spec.orders = {0};
    spec.patterns.resize(1);
    Module* module = LoadModuleFromBytes(xmw::WriteXm(spec));
    ASSERT_NE(module, nullptr);
    SetStreamCallbacks(LogOpen, LogClose, LogRead, nullptr, LogTell);
    EXPECT_FALSE(ModulePlay(module));
    ModuleFree(module);
}

int otherHandle;
// Returns a handle different from LogOpen's, so the stream's handle shows which open callback ran.
void* OtherOpen(const void*) { return &otherHandle; }

TEST_F(StreamLayer, ALaterCallReplacesTheWholeTable) {
    SetStreamCallbacks(OtherOpen, LogClose, LogRead, LogSeek, LogTell);
    Stream* stream = StreamOpen(RegisteredStreamCallbacks(), nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->handle, &otherHandle);
    // LogOpen was never called, which proves the second registration replaced the open callback.
    EXPECT_EQ(calls.opens, 0);
    StreamClose(stream);
}

}  // namespace
