// Playback through the test device: start, the ring kept filled behind the cursor, the position
// queries, the stop handshake and the failure states. The device is the only stand-in; the mixer
// thread, the renderer, the replay engine and the loader are the real ones.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "classic/classic.h"
#include "host/memfile.h"
#include "loader/loader.h"
#include "loader/stream.h"
#include "device/cursor.h"
#include "device/offline_render.h"
#include "render/render.h"
#include "mixer/settings.h"
#include "mixer/voice.h"
#include "platform/platform.h"
#include "replay/replay.h"
#include "tests/playback/test_device.h"
#include "tools/support/byte_stream.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

// A song whose sound and position change all the time: two looping instruments, notes and volume
// changes on most rows, and orders that differ every 32 rows (about 1.9 s at speed 3, 125 BPM).
std::vector<uint8_t> SongBytes() {
    xmw::ModuleSpec spec;
    spec.channels = 4;
    spec.speed = 3;
    spec.bpm = 125;
    spec.orders = {0, 1, 2, 1, 0, 2, 1};
    xmw::InstrumentSpec saw;
    saw.samples.resize(1);
    for (int i = 0; i < 48; ++i) saw.samples[0].frames.push_back(static_cast<int16_t>(i * 5 - 120));
    saw.samples[0].loop = xmw::FORWARD_LOOP;
    saw.samples[0].loopLength = 48;
    xmw::InstrumentSpec triangle;
    triangle.samples.resize(1);
    for (int i = 0; i < 40; ++i) triangle.samples[0].frames.push_back(static_cast<int16_t>((i < 20 ? i : 40 - i) * 12 - 120));
    triangle.samples[0].loop = xmw::PINGPONG_LOOP;
    triangle.samples[0].loopStart = 4;
    triangle.samples[0].loopLength = 30;
    triangle.samples[0].pan = 40;
    spec.instruments = {saw, triangle};
    for (int p = 0; p < 3; ++p) {
        xmw::PatternSpec pattern;
        pattern.rows = 32;
        for (int row = 0; row < 32; row += 2) {
            xmw::Cell& lead = xmw::At(pattern, row, p % 4, spec.channels);
            lead.note = static_cast<uint8_t>(37 + (row * 7 + p * 5) % 24);
            lead.instrument = 1;
            lead.volume = static_cast<uint8_t>(0x10 + (row * 3 + p * 11) % 0x41);
            xmw::Cell& bass = xmw::At(pattern, row + 1, 3 - p % 4, spec.channels);
            bass.note = static_cast<uint8_t>(25 + (row + p * 3) % 12);
            bass.instrument = 2;
        }
        spec.patterns.push_back(pattern);
    }
    return xmw::WriteXm(spec);
}

struct RecordedBlock {
    int order;
    int row;
    int timeMs;
};

// The song rendered the way the player starts it, without device or thread: the bytes a device
// would play, and the record of every block in song order.
struct Reference {
    std::vector<uint8_t> pcm;
    std::vector<RecordedBlock> blocks;
};

Reference RenderReference(int32_t blocks) {
    Reference reference;
    Module* module = LoadModuleFromBytes(SongBytes());
    if (module == nullptr) return reference;
    if (OfflineRender* render = BeginOfflineRender(module, mixRate, bufferMs)) {
        const int32_t blockLength = render->player.mix.blockLength;
        for (int32_t i = 0; i < blocks; ++i) {
            const int32_t block = RenderNextBlock(render);
            const auto* bytes = reinterpret_cast<const uint8_t*>(BlockFrames(render, block));
            reference.pcm.insert(reference.pcm.end(), bytes, bytes + static_cast<size_t>(blockLength) * 4);
            const BlockInfo& info = BlockRecord(render, block);
            reference.blocks.push_back({info.order.load(), info.row.load(), info.timeMs.load()});
        }
        EndOfflineRender(render);
    }
    ModuleFree(module);
    return reference;
}

// The ring settings at the compiled-in rate, or at another.
MixSettings MixAt(int32_t rate) {
    MixSettings mix{rate, DEFAULT_BUFFER_MS, 0.0f, 0, 0, 0, 0, 0.0f};
    DeriveMixSettings(&mix);
    return mix;
}

void ExpectIdle() {
    EXPECT_EQ(Classic().player.module, nullptr);
    EXPECT_EQ(Classic().ring.blockInfo, nullptr);
    EXPECT_EQ(Classic().ring.outputBuffer, nullptr);
    EXPECT_EQ(Classic().ring.mixBuffer, nullptr);
    EXPECT_EQ(Classic().ring.fillBlock.load(), 0);
    EXPECT_EQ(Classic().ring.playBlock.load(), 0);
    EXPECT_EQ(Classic().threadFinished.load(), 1);
    EXPECT_EQ(Classic().mixerBusy.load(), 0);
    EXPECT_FALSE(testDevice.open.load());
}

struct PlaybackTest : ::testing::Test {
    Module* module = nullptr;

    void SetUp() override {
        mixRate = 44100;
        bufferMs = 1000;
        ResetTestDevice();
        // Playing asks for registered stream callbacks, as the player has them.
        SetStreamCallbacks(MemOpen, MemClose, MemRead, MemSeek, MemTell);
        module = LoadModuleFromBytes(SongBytes());
        ASSERT_NE(module, nullptr);
    }

    void TearDown() override {
        ModuleFree(module);
        ExpectIdle();
        mixRate = 44100;
    }

    // Plays bytes and waits for the mixer thread to catch up with the new position.
    void Play(uint32_t bytes, std::vector<uint8_t>* played = nullptr) {
        ASSERT_TRUE(PlayBytes(bytes, played));
        ASSERT_TRUE(WaitForMixerPass());
    }

    void ExpectCursorAt(int32_t block) {
        EXPECT_EQ(Classic().ring.fillBlock.load(), block);
        EXPECT_EQ(Classic().ring.playBlock.load(), block);
    }

    void ExpectHeard(const RecordedBlock& block) {
        EXPECT_EQ(ModuleCurrentOrder(module), block.order);
        EXPECT_EQ(ModuleCurrentRow(module), block.row);
        EXPECT_EQ(ModuleCurrentTime(module), block.timeMs);
    }
};

TEST(CursorBlock, FollowsTheRing) {
    const MixSettings mix = MixAt(44100);
    struct Case {
        uint64_t bytes;
        int32_t block;
    };
    const Case cases[] = {
        {0, 0},
        {883 * 4 + 3, 0},
        {884 * 4, 1},
        {1078480, 5},  // three whole rings and five blocks: 269620 frames, 4420 into the ring
        {353600 - 4, 99},
        {353600, 0},
        {(uint64_t{1} << 32) + 1078480, 45},  // 2^30 + 269620 frames lie 39844 frames into a ring
    };
    for (const Case& c : cases) EXPECT_EQ(CursorBlock(c.bytes, mix), c.block) << c.bytes;

    const MixSettings mix48 = MixAt(48000);
    EXPECT_EQ(CursorBlock(4 * (96000 * 2 + 960 * 7 + 5), mix48), 7);
    EXPECT_EQ(CursorBlock(4 * 96000 - 4, mix48), 99);
}

TEST(DeviceClock, StaysContinuousAcrossTheWrap) {
    const MixSettings mix = MixAt(44100);
    // Steps below 2^32 bytes, the largest gap between two readings the clock can tell apart.
    const uint64_t steps[] = {1, 0, 4000000000, 294967295, 1, 0, 7, 4294967295, 2147483648, 3, 88400 * 4 * 1000};
    DeviceClock clock{0, 0};
    uint64_t truth = 0;
    int naiveWrong = 0;
    for (uint64_t step : steps) {
        truth += step;
        const uint32_t reading = static_cast<uint32_t>(truth);
        EXPECT_EQ(AdvanceDeviceClock(&clock, reading), truth);
        EXPECT_EQ(CursorBlock(clock.bytesPlayed, mix), CursorBlock(truth, mix));
        if (CursorBlock(reading, mix) != CursorBlock(truth, mix)) ++naiveWrong;
    }
    EXPECT_GT(truth, uint64_t{1} << 33);
    EXPECT_GT(naiveWrong, 0) << "the steps never reached a point where the 32-bit reading misleads";
}

TEST(MsUntilNextBlock, RoundsUpToTheCursorLeavingItsBlock) {
    const MixSettings mix = MixAt(44100);
    const MixSettings mix48 = MixAt(48000);
    struct Case {
        const MixSettings* mix;
        uint64_t bytes;
        int32_t ms;
    };
    const Case cases[] = {
        {&mix, 0, 21},                     // 884 frames: 20.05 ms, never woken before the crossing
        {&mix, 441 * 4, 11},               // 443 frames left: 10.05 ms
        {&mix, 883 * 4, 1},                // one frame left
        {&mix, 883 * 4 + 3, 1},            // a part frame counts as none
        {&mix, 884 * 4, 21},               // just crossed: a whole block again
        {&mix, 353600 + 884 * 4 * 99 + 4, 21},  // the last frame of a ring but one, a ring later
        {&mix, (uint64_t{1} << 32) + 1078480, 19},  // 39844 frames into the ring: 820 left in block 45
        {&mix48, 0, 20},                   // 960 frames at 48000 Hz: exactly 20 ms
        {&mix48, 959 * 4, 1},
        {&mix48, 480 * 4, 10},
    };
    for (const Case& c : cases) EXPECT_EQ(MsUntilNextBlock(c.bytes, *c.mix), c.ms) << c.bytes;
}

// The waits the mixer thread and the host sleep in: a signal wakes a waiter on another thread, one
// given before the wait is kept for it, and a wait without a signal ends by its timeout.
TEST(Event, WakesKeepsAndTimesOut) {
    Event* event = EventCreate();
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(EventWait(event, 0));
    EXPECT_FALSE(EventWait(event, 3));
    EventSignal(event);
    EventSignal(event);
    EXPECT_TRUE(EventWait(event, WAIT_FOREVER));  // kept, and two signals are one
    EXPECT_FALSE(EventWait(event, 1));

    std::atomic<bool> woken{false};
    std::thread waiter([&] { woken = EventWait(event, WAIT_FOREVER); });
    SleepMs(5);  // most often the waiter is asleep by now; either way the signal must reach it
    EventSignal(event);
    waiter.join();  // a lost signal hangs here, which the test's time limit catches
    EXPECT_TRUE(woken.load());
    EventDestroy(event);
}

TEST_F(PlaybackTest, StartRendersTheWholeRingBeforeTheDevicePlays) {
    const Reference reference = RenderReference(100);
    ASSERT_TRUE(ModulePlay(module));
    EXPECT_EQ(testDevice.calls, "opw");
    EXPECT_EQ(testDevice.rate, 44100);
    EXPECT_EQ(testDevice.bufferBytes, 353600u);
    ASSERT_EQ(testDevice.ringAtWrite.size() * 2, reference.pcm.size());
    EXPECT_EQ(std::memcmp(testDevice.ringAtWrite.data(), reference.pcm.data(), reference.pcm.size()), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Classic().ring.mixBuffer) % 16, 0u);
    EXPECT_EQ(Classic().player.module, module);
    ExpectCursorAt(0);
    ExpectHeard(reference.blocks[0]);
}

TEST_F(PlaybackTest, NothingIsRenderedUntilTheCursorLeavesBlockZero) {
    const Reference reference = RenderReference(101);
    ASSERT_TRUE(ModulePlay(module));
    ASSERT_TRUE(WaitForMixerPass());
    ExpectCursorAt(0);
    EXPECT_EQ(Classic().ring.blockInfo[0].timeMs.load(), reference.blocks[0].timeMs);

    Play(884 * 4 - 1);  // the last byte of block 0 is still unplayed
    ExpectCursorAt(0);
    EXPECT_EQ(Classic().ring.blockInfo[0].timeMs.load(), reference.blocks[0].timeMs);

    Play(1);
    ExpectCursorAt(1);
    // Block 0 now holds the block one ring later; the device hears block 1 of the first ring.
    EXPECT_EQ(Classic().ring.blockInfo[0].timeMs.load(), reference.blocks[100].timeMs);
    ExpectHeard(reference.blocks[1]);
}

TEST_F(PlaybackTest, CursorThreeRingsAndFiveBlocksOn) {
    const Reference reference = RenderReference(100);
    ASSERT_TRUE(ModulePlay(module));
    testDevice.position = 1078480;
    ASSERT_TRUE(WaitForMixerPass());
    ExpectCursorAt(5);
    // The thread renders only what the cursor left in the ring: blocks 0 to 4, once each.
    ExpectHeard(reference.blocks[5]);
}

TEST_F(PlaybackTest, DevicePlaysTheSongAsRenderedOffline) {
    const Reference reference = RenderReference(450);
    ASSERT_TRUE(ModulePlay(module));
    // Steps of every kind: single bytes, part frames, exactly a block, many blocks, most of a ring.
    const uint32_t steps[] = {1, 3, 884 * 4 - 4, 884 * 4, 20000, 300000, 884 * 4 * 37 + 2, 6, 4, 250001};
    std::vector<uint8_t> played;
    uint64_t total = 0;
    for (int round = 0; total < 350 * 884 * 4; ++round) {
        const uint32_t step = steps[round % std::size(steps)];
        Play(step, &played);
        total += step;
        ExpectCursorAt(CursorBlock(total, Classic().player.mix));
        ExpectHeard(reference.blocks[total / 4 / 884]);
    }
    ASSERT_LE(played.size(), reference.pcm.size());
    EXPECT_EQ(std::memcmp(played.data(), reference.pcm.data(), played.size()), 0);
}

TEST_F(PlaybackTest, CursorStaysContinuousWhenTheDevicePositionWraps) {
    ASSERT_TRUE(ModulePlay(module));
    const uint32_t steps[] = {2147483000, 2147483647, 1, 884 * 4 * 3, 123456789, 2000000001, 7, 2147483647, 1000000000};
    uint64_t total = 0;
    int naiveWrong = 0;
    for (uint32_t step : steps) {
        Play(step);
        total += step;
        ExpectCursorAt(CursorBlock(total, Classic().player.mix));
        if (CursorBlock(static_cast<uint32_t>(total), Classic().player.mix) != CursorBlock(total, Classic().player.mix)) ++naiveWrong;
    }
    EXPECT_GT(total, uint64_t{1} << 33);
    EXPECT_GT(naiveWrong, 0) << "the steps never reached a point where the 32-bit reading misleads";
}

TEST_F(PlaybackTest, PlayingTwiceRestartsFromTheFirstOrder) {
    const Reference reference = RenderReference(100);
    ASSERT_TRUE(ModulePlay(module));
    for (int i = 0; i < 5; ++i) Play(884 * 4 * 30);
    ASSERT_NE(ModuleCurrentOrder(module), reference.blocks[0].order);

    ASSERT_TRUE(ModulePlay(module));
    EXPECT_EQ(testDevice.calls, "opwrucopw");
    ASSERT_EQ(testDevice.ringAtWrite.size() * 2, reference.pcm.size());
    EXPECT_EQ(std::memcmp(testDevice.ringAtWrite.data(), reference.pcm.data(), reference.pcm.size()), 0);
    ExpectCursorAt(0);
    ExpectHeard(reference.blocks[0]);
}

TEST_F(PlaybackTest, StopWithNothingPlayingReturnsTrue) {
    EXPECT_TRUE(ModuleStop(module));
    EXPECT_TRUE(ModuleStop(module));
    EXPECT_EQ(testDevice.calls, "");
    ExpectIdle();
}

TEST_F(PlaybackTest, StopReleasesTheDeviceTheRingAndTheThread) {
    ASSERT_TRUE(ModulePlay(module));
    Play(884 * 4 * 12);
    EXPECT_TRUE(ModuleStop(module));
    EXPECT_EQ(testDevice.calls, "opwruc");
    ExpectIdle();
    EXPECT_EQ(ModuleCurrentOrder(module), 0);
    EXPECT_EQ(ModuleCurrentRow(module), 0);
    EXPECT_EQ(ModuleCurrentTime(module), 0);
    EXPECT_TRUE(ModuleStop(module));
    EXPECT_EQ(testDevice.calls, "opwruc");
}

TEST_F(PlaybackTest, StopWaitsForTheRenderingInProgress) {
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(ModulePlay(module));
        testDevice.position = 884 * 4 * 99;  // 99 blocks to render at once
        SleepMs(i % 4);
        EXPECT_TRUE(ModuleStop(module));
        ExpectIdle();
    }
    std::string expected;
    for (int i = 0; i < 20; ++i) expected += "opwruc";
    EXPECT_EQ(testDevice.calls, expected);
}

TEST_F(PlaybackTest, MissingStreamCallbackRefusesToPlay) {
    for (int missing = 0; missing < 5; ++missing) {
        SetStreamCallbacks(MemOpen, MemClose, MemRead, MemSeek, MemTell);
        ResetTestDevice();
        ASSERT_TRUE(ModulePlay(module));
        SetStreamCallbacks(missing == 0 ? nullptr : MemOpen, missing == 1 ? nullptr : MemClose,
                           missing == 2 ? nullptr : MemRead, missing == 3 ? nullptr : MemSeek,
                           missing == 4 ? nullptr : MemTell);
        EXPECT_FALSE(ModulePlay(module)) << "callback " << missing;
        // The playback that was running has stopped, and nothing new was opened.
        EXPECT_EQ(testDevice.calls, "opwruc");
        ExpectIdle();
    }
    SetStreamCallbacks(MemOpen, MemClose, MemRead, MemSeek, MemTell);
    EXPECT_TRUE(ModulePlay(module));
}

TEST_F(PlaybackTest, DeviceThatFailsToOpenLeavesHalfStarted) {
    module->order = 3;
    module->row = 17;
    module->timeMs = 5000;
    Classic().player.voices[5].sample = &emptySample;
    testDevice.failOpen = true;
    EXPECT_FALSE(ModulePlay(module));
    EXPECT_EQ(testDevice.calls, "f");
    // Tables and song position are reset, the block records exist and are zero, nothing else does.
    EXPECT_EQ(module->order, 0);
    EXPECT_EQ(module->row, 0);
    EXPECT_EQ(module->timeMs, 0);
    EXPECT_EQ(module->speed, module->defaultSpeed);
    EXPECT_EQ(Classic().player.voices[5].sample, nullptr);
    EXPECT_EQ(Classic().player.module, module);
    ASSERT_NE(Classic().ring.blockInfo, nullptr);
    for (int32_t i = 0; i < Classic().player.mix.blockCount; ++i) {
        EXPECT_EQ(Classic().ring.blockInfo[i].order.load(), 0);
        EXPECT_EQ(Classic().ring.blockInfo[i].row.load(), 0);
        EXPECT_EQ(Classic().ring.blockInfo[i].timeMs.load(), 0);
    }
    EXPECT_EQ(Classic().ring.outputBuffer, nullptr);
    EXPECT_EQ(Classic().ring.mixBuffer, nullptr);
    EXPECT_EQ(Classic().threadFinished.load(), 1);
    EXPECT_EQ(ModuleCurrentOrder(module), 0);
    EXPECT_EQ(ModuleCurrentRow(module), 0);
    EXPECT_EQ(ModuleCurrentTime(module), 0);

    EXPECT_TRUE(ModuleStop(module));
    EXPECT_EQ(testDevice.calls, "f");  // a device that never opened is neither reset nor closed
    ExpectIdle();
}

TEST_F(PlaybackTest, NullModuleLeavesPlaybackAlone) {
    const Reference reference = RenderReference(100);
    EXPECT_FALSE(ModulePlay(nullptr));
    EXPECT_FALSE(ModuleStop(nullptr));
    EXPECT_EQ(ModuleCurrentOrder(nullptr), 0);
    ASSERT_TRUE(ModulePlay(module));
    EXPECT_FALSE(ModulePlay(nullptr));
    EXPECT_FALSE(ModuleStop(nullptr));
    EXPECT_EQ(testDevice.calls, "opw");
    Play(884 * 4 * 40);
    ExpectCursorAt(40);
    ExpectHeard(reference.blocks[40]);
    ASSERT_NE(ModuleCurrentTime(module), 0);
    EXPECT_EQ(ModuleCurrentOrder(nullptr), 0);
    EXPECT_EQ(ModuleCurrentRow(nullptr), 0);
    EXPECT_EQ(ModuleCurrentTime(nullptr), 0);
    // Any other module gets the position of the one playing.
    Module other{};
    EXPECT_EQ(ModuleCurrentTime(&other), reference.blocks[40].timeMs);
    EXPECT_EQ(ModuleCurrentRow(&other), reference.blocks[40].row);
}

TEST_F(PlaybackTest, FreeWhilePlayingStopsFirst) {
    ASSERT_TRUE(ModulePlay(module));
    Play(884 * 4 * 7);
    EXPECT_TRUE(ModuleFree(module));
    module = nullptr;
    EXPECT_EQ(testDevice.calls, "opwruc");
    ExpectIdle();
}

TEST_F(PlaybackTest, RateOf48000HzSizesTheRing) {
    mixRate = 48000;
    const Reference reference = RenderReference(100);
    ASSERT_TRUE(ModulePlay(module));
    EXPECT_EQ(testDevice.rate, 48000);
    EXPECT_EQ(testDevice.bufferBytes, 96000u * 4);
    EXPECT_EQ(Classic().player.mix.blockLength, 960);
    EXPECT_EQ(Classic().player.mix.blockCount, 100);
    EXPECT_EQ(Classic().player.mix.rampLength, 139u);
    ASSERT_EQ(testDevice.ringAtWrite.size() * 2, reference.pcm.size());
    EXPECT_EQ(std::memcmp(testDevice.ringAtWrite.data(), reference.pcm.data(), reference.pcm.size()), 0);
    Play(4 * (96000 + 960 * 7 + 5));
    ExpectCursorAt(7);
    ExpectHeard(reference.blocks[7]);
}

// The host's wait for the last order: 0 once it is heard, otherwise a lower bound from the blocks
// already rendered, and no end at all when nothing plays.
TEST_F(PlaybackTest, TimeUntilAnOrderIsHeardComesFromTheRenderedBlocks) {
    const Reference reference = RenderReference(100);
    EXPECT_EQ(ModuleMsUntilOrderHeard(module, 1), WAIT_FOREVER);  // nothing plays
    EXPECT_EQ(ModuleMsUntilOrderHeard(nullptr, 1), WAIT_FOREVER);
    ASSERT_TRUE(ModulePlay(module));
    int32_t firstOfOrder1 = 0;
    while (firstOfOrder1 < 100 && reference.blocks[firstOfOrder1].order != 1) ++firstOfOrder1;
    ASSERT_GT(firstOfOrder1, 2);
    ASSERT_LT(firstOfOrder1, 100) << "the song's second order starts within the first ring";
    const int32_t blockMs = 20;  // 884 frames at 44100 Hz, rounded down
    EXPECT_EQ(ModuleMsUntilOrderHeard(module, reference.blocks[0].order), 0);
    EXPECT_EQ(ModuleMsUntilOrderHeard(module, 1), (firstOfOrder1 - 1) * blockMs);
    EXPECT_EQ(ModuleMsUntilOrderHeard(module, 6), 99 * blockMs) << "an order not in the ring: the whole ring";

    Play(884 * 4 * static_cast<uint32_t>(firstOfOrder1 - 1));
    EXPECT_EQ(ModuleMsUntilOrderHeard(module, 1), 1) << "in the block before: looked at again within 1 ms";
    Play(884 * 4);
    EXPECT_EQ(ModuleCurrentOrder(module), 1);
    EXPECT_EQ(ModuleMsUntilOrderHeard(module, 1), 0);
    ASSERT_TRUE(ModuleStop(module));
    EXPECT_EQ(ModuleMsUntilOrderHeard(module, 1), WAIT_FOREVER);

    testDevice.failOpen = true;  // half-started: the heard position never moves
    EXPECT_FALSE(ModulePlay(module));
    EXPECT_EQ(ModuleMsUntilOrderHeard(module, 1), WAIT_FOREVER);
    EXPECT_EQ(ModuleMsUntilOrderHeard(module, 0), 0);
}

// A device that reports each step of its position: the mixer thread sleeps until the device or a
// stop wakes it, and never looks at the position on its own.
struct SignallingPlaybackTest : PlaybackTest {
    void SetUp() override {
        PlaybackTest::SetUp();
        testDevice.signals = true;
    }

    // Plays bytes and waits until the thread has read the new position and rendered up to it.
    void PlaySignalled(uint32_t bytes, std::vector<uint8_t>* played = nullptr) {
        const uint64_t reads = testDevice.positionReads.load();
        ASSERT_TRUE(PlayBytes(bytes, played));
        const int32_t cursor = CursorBlock(total += bytes, Classic().player.mix);
        for (int waited = 0; testDevice.positionReads.load() == reads || Classic().ring.playBlock.load() != cursor ||
                             Classic().mixerBusy.load() != 0;
             ++waited) {
            ASSERT_LT(waited, 10000) << "the mixer thread did not follow the device's step";
            SleepMs(1);
        }
    }

    uint64_t total = 0;
};

TEST_F(SignallingPlaybackTest, StopWakesTheThreadAtOnce) {
    ASSERT_TRUE(ModulePlay(module));
    PlaySignalled(884 * 4 * 3);
    // The thread now waits for the device without a timeout; only the stop can end that wait.
    const uint64_t reads = testDevice.positionReads.load();
    std::atomic<bool> stopped{false};
    std::thread stopper([&] { stopped = ModuleStop(module); });
    int waitedMs = 0;
    while (!stopped.load() && waitedMs < 10000) {
        SleepMs(1);
        ++waitedMs;
    }
    if (!stopped.load()) {
        ADD_FAILURE() << "ModuleStop did not wake the waiting mixer thread within 10 s";
        testDevice.signals = true;
        EventSignal(testDevice.event);  // let the thread go so that the test can end
    }
    stopper.join();
    RecordProperty("stop_ms", waitedMs);
    EXPECT_EQ(testDevice.positionReads.load(), reads) << "the woken thread left without another pass";
    EXPECT_EQ(testDevice.calls, "opwruc");
    ExpectIdle();
}

TEST_F(SignallingPlaybackTest, EachStepRefillsTheRingAsBefore) {
    const Reference reference = RenderReference(450);
    ASSERT_TRUE(ModulePlay(module));
    // Around the first block boundary: one byte short leaves everything, the last byte moves on.
    PlaySignalled(884 * 4 - 1);
    ExpectCursorAt(0);
    ExpectHeard(reference.blocks[0]);
    PlaySignalled(1);
    ExpectCursorAt(1);
    ExpectHeard(reference.blocks[1]);
    EXPECT_EQ(Classic().ring.blockInfo[0].timeMs.load(), reference.blocks[100].timeMs);

    // Steps of the sizes callbacks take, and odd ones.
    const uint32_t steps[] = {2048 * 4, 512 * 4, 884 * 4, 4096 * 4, 6, 1024 * 4 + 2, 300000};
    std::vector<uint8_t> played(reference.pcm.begin(), reference.pcm.begin() + 884 * 4);
    for (int round = 0; total < 350 * 884 * 4; ++round) {
        PlaySignalled(steps[round % std::size(steps)], &played);
        ExpectCursorAt(CursorBlock(total, Classic().player.mix));
        ExpectHeard(reference.blocks[total / 4 / 884]);
    }
    ASSERT_LE(played.size(), reference.pcm.size());
    EXPECT_EQ(std::memcmp(played.data(), reference.pcm.data(), played.size()), 0);
}

// Many starts and stops while a device plays on by itself, with queries in between; meant for the
// thread sanitizer as much as for its own checks.
TEST_F(PlaybackTest, PlayStopAndFreeCyclesWithARunningDevice) {
    std::atomic<bool> running{true};
    std::thread device([&running] {
        uint32_t step = 1;
        while (running) {
            testDevice.position.fetch_add(step);
            step = step * 7 % 20011 + 1;
            SleepMs(1);
        }
    });
    for (int cycle = 0; cycle < 24; ++cycle) {
        ASSERT_TRUE(ModulePlay(module));
        for (int poll = 0; poll < 10; ++poll) {
            const int order = ModuleCurrentOrder(module);
            EXPECT_GE(order, 0);
            EXPECT_LT(order, 7);
            EXPECT_GE(ModuleCurrentTime(module), 0);
            SleepMs(2);
        }
        if (cycle % 3 == 2) {
            EXPECT_TRUE(ModuleFree(module));
            ExpectIdle();
            module = LoadModuleFromBytes(SongBytes());
            ASSERT_NE(module, nullptr);
        } else if (cycle % 3 == 1) {
            EXPECT_TRUE(ModuleStop(module));
            ExpectIdle();
        }  // otherwise the next ModulePlay stops this one
    }
    running = false;
    device.join();
}

}  // namespace
