#include "tools/xmplay/stream_playback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "platform/stream_device.h"

namespace {

constexpr int32_t BLOCK_MS = 20;
// The ring is the depth that rides out a busy machine; its length adds nothing to how soon a key is
// heard, since everything in it after the block being read is rewritten then.
constexpr int32_t RING_MS = 600;
// The mixer thread refills the ring once the device has taken this many blocks of it (300 ms): it
// wakes about three times a second, and the device always has more than that rendered ahead of it.
constexpr int32_t WAKE_BLOCKS = RING_MS / BLOCK_MS / 2;
// On a key, this many blocks (100 ms) are rendered at once, aside, and then put in the ring after the
// block being read with the device held; the mixer thread renders the rest of the ring right after, well
// before the device gets there.
constexpr int32_t REWRITE_NOW_BLOCKS = 5;
constexpr int32_t MS_PER_SECOND = 1000;
constexpr uint32_t FRAME_BYTES = 4;
constexpr int32_t FULL_VOLUME = 100;
constexpr int32_t MAX_LEVEL = 127;  // the top of BlockRecord's levels

// The platform's thread body takes no argument: the program plays one stream at a time.
StreamPlayback* active = nullptr;

BlockRecord RecordPosition(xmsolo_player* player, int32_t serial) {
    xmsolo_position position{};
    xmsolo_get_position(player, &position);
    BlockRecord record;
    record.serial = serial;
    record.order = position.order;
    record.row = position.row;
    record.speed = position.speed;
    record.bpm = position.bpm;
    record.frame = position.frame;
    record.seconds = position.seconds;
    return record;
}

// Where the current pass began: the song's start (or the order sought) in the first pass; after a
// restart the block start that first sees it, since the player tells the restart only to the block.
void RecordPass(StreamPlayback* p, BlockRecord* record) {
    const int32_t loops = xmsolo_loop_count(p->player);
    if (loops == 0) {
        p->passStartFrame = 0;
    } else if (loops != p->renderedLoops) {
        p->passStartFrame = record->frame;
    }
    p->renderedLoops = loops;
    record->pass = loops + 1;
    record->passFrame = record->frame - p->passStartFrame;
}

// The meter's scale: this many decibels below full scale read as silent, full scale as the top.
constexpr double METER_RANGE_DB = 48.0;
constexpr double DB_PER_AMPLITUDE_DECADE = 20.0;

// A channel's peak (1.0 = full scale) on the meter's scale, 0 .. MAX_LEVEL; any sound at all reads 1 or more.
uint8_t MeterLevel(float peak) {
    if (!(peak > 0.0f)) return 0;
    const double db = DB_PER_AMPLITUDE_DECADE * std::log10(static_cast<double>(peak));
    const double scaled = (db + METER_RANGE_DB) / METER_RANGE_DB * MAX_LEVEL;
    return static_cast<uint8_t>(std::clamp(static_cast<int32_t>(std::lround(scaled)), 1, MAX_LEVEL));
}

// Each channel's level: the peak of what it added to the block just rendered (the library measures it
// once asked to), and which channels are muted.
void RecordLevels(xmsolo_player* player, BlockRecord* record) {
    for (int32_t c = 0; c < XMSOLO_MAX_CHANNELS; ++c) {
        xmsolo_channel_levels levels{};
        if (xmsolo_get_channel_levels(player, c, &levels) != XMSOLO_OK) break;
        record->levels[c] = MeterLevel(std::max(levels.peak_left, levels.peak_right));
        xmsolo_channel_state state{};
        if (xmsolo_get_channel_state(player, c, &state) == XMSOLO_OK && state.muted != 0) record->muted |= 1u << c;
    }
}

size_t BlockSamples(const StreamPlayback* p, int32_t block) {
    return static_cast<size_t>(block) * static_cast<size_t>(p->blockFrames) * 2;
}

// Renders frames from the current player, going on with the queued next one in the same block when it
// ends, so that nothing is heard between two songs. Frames written.
size_t RenderSongs(StreamPlayback* p, int16_t* out, size_t frames) {
    size_t got = xmsolo_render_s16(p->player, out, frames);
    while (got < frames && p->next != nullptr) {
        p->retired.push_back(p->player);
        p->player = p->next;
        p->serial = p->nextSerial;
        p->next = nullptr;
        p->renderedLoops = 0;
        p->passStartFrame = 0;
        got += xmsolo_render_s16(p->player, out + got * 2, frames - got);
    }
    return got;
}

// Renders the next block (silence after the last song's end) into song (as rendered) and out (at the
// volume), and records where the song stood when the block began, which is what is heard while the
// cursor is in it. playerLock is held.
void RenderBlockInto(StreamPlayback* p, int16_t* song, int16_t* out, BlockRecord* recorded) {
    const size_t frames = static_cast<size_t>(p->blockFrames);
    BlockRecord& record = *recorded;
    record = RecordPosition(p->player, p->serial);
    RecordPass(p, &record);
    const size_t got = RenderSongs(p, song, frames);
    std::memset(song + got * 2, 0, (frames - got) * FRAME_BYTES);
    std::memcpy(out, song, frames * FRAME_BYTES);
    ScaleSamples(out, got * 2, p->volumePercent.load());
    record.afterEnd = got == 0;
    if (record.afterEnd) {
        std::fill(std::begin(record.levels), std::end(record.levels), 0);
    } else {
        RecordLevels(p->player, &record);
    }
}

int32_t NextBlock(const StreamPlayback* p, int32_t block) { return block + 1 == p->blockCount ? 0 : block + 1; }

// Renders block fillBlock of the ring, then moves fillBlock on. playerLock is held.
void RenderBlock(StreamPlayback* p) {
    const size_t at = BlockSamples(p, p->fillBlock);
    RenderBlockInto(p, p->songRing.data() + at, p->ring.data() + at, &p->blocks[static_cast<size_t>(p->fillBlock)]);
    p->fillBlock = NextBlock(p, p->fillBlock);
}

void Publish(StreamPlayback* p, const BlockRecord& record) {
    p->heardSerial.store(record.serial);
    p->heardOrder.store(record.order);
    p->heardRow.store(record.row);
    p->heardSpeed.store(record.speed);
    p->heardBpm.store(record.bpm);
    p->heardFrame.store(record.frame);
    p->heardEnd.store(record.afterEnd);
    p->heardPass.store(record.pass);
    p->heardPassFrame.store(record.passFrame);
    for (int32_t c = 0; c < XMSOLO_MAX_CHANNELS; ++c) p->heardLevels[c].store(record.levels[c]);
    p->heardMuted.store(record.muted);
}

uint64_t BlockBytes(const StreamPlayback* p) { return static_cast<uint64_t>(p->blockFrames) * FRAME_BYTES; }

// Takes the device's position; the block under it, in the ring. playerLock is held.
int32_t CursorBlock(StreamPlayback* p) {
    const uint32_t reading = DevicePosition();
    p->bytesPlayed += reading - p->lastReading;
    p->lastReading = reading;
    return static_cast<int32_t>((p->bytesPlayed / BlockBytes(p)) % static_cast<uint64_t>(p->blockCount));
}

// The device position (in its 32-bit count) where the block after the cursor's begins.
uint32_t NextBlockStart(const StreamPlayback* p) {
    return static_cast<uint32_t>((p->bytesPlayed / BlockBytes(p) + 1) * BlockBytes(p));
}

// The device position (in its 32-bit count) where the cursor will have left the block wakeBlocks blocks
// after its own: the ring is then still that much short of full, which is when the mixer thread refills it.
uint32_t WakePosition(const StreamPlayback* p) {
    return static_cast<uint32_t>((p->bytesPlayed / BlockBytes(p) + WAKE_BLOCKS) * BlockBytes(p));
}

// Milliseconds, rounded up, until the device reaches position at the mix rate.
int32_t MsUntil(const StreamPlayback* p, uint32_t position) {
    const uint32_t bytes = position - static_cast<uint32_t>(p->bytesPlayed);
    return static_cast<int32_t>((static_cast<uint64_t>(bytes) / FRAME_BYTES * MS_PER_SECOND +
                                 static_cast<uint64_t>(p->rate) - 1) /
                                static_cast<uint64_t>(p->rate));
}

// Keeps the ring full: every block the cursor has left is rendered anew, one ring ahead of the device.
// The thread sleeps until the cursor has taken WAKE_BLOCKS blocks more (or a key asks for the rest of a
// rewrite), not at every step of the device.
void MixerThread() {
    StreamPlayback* p = active;
    while (!p->stopRequest.load()) {
        int32_t msLeft = 0;
        {
            std::lock_guard<std::mutex> hold(p->playerLock);
            const int32_t cursor = CursorBlock(p);
            while (p->fillBlock != cursor) RenderBlock(p);
            const uint32_t wakeAt = WakePosition(p);
            if (p->deviceSignals) DeviceWakeAt(wakeAt);
            msLeft = MsUntil(p, wakeAt);
        }
        EventWait(p->wake, p->deviceSignals ? WAIT_FOREVER : std::max(msLeft, 1));
    }
}

}  // namespace

void ScaleSamples(int16_t* samples, size_t count, int32_t percent) {
    if (percent == FULL_VOLUME) return;
    for (size_t i = 0; i < count; ++i) {
        const int32_t scaled = samples[i] * percent / FULL_VOLUME;
        samples[i] = static_cast<int16_t>(std::clamp<int32_t>(scaled, INT16_MIN, INT16_MAX));
    }
}

bool StreamStart(StreamPlayback* p, xmsolo_player* player, int32_t serial, int32_t rate) {
    p->player = player;
    p->serial = serial;
    p->next = nullptr;
    p->rate = rate;
    p->blockFrames = rate * BLOCK_MS / MS_PER_SECOND;
    p->blockCount = RING_MS / BLOCK_MS;
    p->ring.assign(static_cast<size_t>(p->blockFrames) * p->blockCount * 2, 0);
    p->songRing.assign(p->ring.size(), 0);
    p->blocks.assign(static_cast<size_t>(p->blockCount), BlockRecord{});
    p->stageSong.assign(static_cast<size_t>(p->blockFrames) * REWRITE_NOW_BLOCKS * 2, 0);
    p->stageOut.assign(p->stageSong.size(), 0);
    p->stageBlocks.assign(REWRITE_NOW_BLOCKS, BlockRecord{});
    p->fillBlock = 0;
    p->renderedLoops = 0;
    p->passStartFrame = 0;
    p->lastReading = 0;
    p->bytesPlayed = 0;
    p->stopRequest.store(false);
    p->paused.store(false);
    p->heardEnd.store(false);
    if (!DeviceOpen(rate)) return false;
    p->deviceOpen = true;
    if (p->wake == nullptr) p->wake = EventCreate();
    p->deviceSignals = p->wake != nullptr && DeviceNotify(p->wake);
    DevicePrepare(p->ring.data(), static_cast<uint32_t>(p->ring.size() * sizeof(int16_t)));
    {
        // The whole ring before the device starts playing it.
        std::lock_guard<std::mutex> hold(p->playerLock);
        do {
            RenderBlock(p);
        } while (p->fillBlock != 0);
        Publish(p, p->blocks[0]);
    }
    DeviceWrite();
    active = p;
    p->thread = ThreadStart(MixerThread);
    if (p->thread == nullptr) {
        StreamStop(p);
        return false;
    }
    return true;
}

void StreamStop(StreamPlayback* p) {
    p->stopRequest.store(true);
    EventSignal(p->wake);
    if (p->thread != nullptr) {
        ThreadJoin(p->thread);
        p->thread = nullptr;
    }
    if (p->deviceOpen) {
        DeviceReset();  // the looping buffer must stop being read before it is released
        DeviceUnprepare();
        DeviceClose();
        p->deviceOpen = false;
    }
    // A closed device signals it no more, and the mixer thread has ended: nothing can wait on it now.
    EventDestroy(p->wake);
    p->wake = nullptr;
}

namespace {

// Renders the first REWRITE_NOW_BLOCKS blocks of a change aside, without holding the device: the
// audio library's thread, which may run at real-time priority, never waits for rendering.
void StageBlocks(StreamPlayback* p) {
    for (int32_t i = 0; i < REWRITE_NOW_BLOCKS; ++i) {
        const size_t at = BlockSamples(p, i);
        RenderBlockInto(p, p->stageSong.data() + at, p->stageOut.data() + at, &p->stageBlocks[static_cast<size_t>(i)]);
    }
}

// Drops everything queued from ring block first on: the staged blocks from number skipped on take its
// place, and the mixer thread is woken for the rest of the ring. The device lock is held.
void PlaceStaged(StreamPlayback* p, int32_t skipped, int32_t first) {
    p->fillBlock = first;
    for (int32_t i = skipped; i < REWRITE_NOW_BLOCKS; ++i) {
        const size_t from = BlockSamples(p, i);
        const size_t to = BlockSamples(p, p->fillBlock);
        const size_t count = static_cast<size_t>(p->blockFrames) * 2;
        std::memcpy(p->songRing.data() + to, p->stageSong.data() + from, count * sizeof(int16_t));
        std::memcpy(p->ring.data() + to, p->stageOut.data() + from, count * sizeof(int16_t));
        p->blocks[static_cast<size_t>(p->fillBlock)] = p->stageBlocks[static_cast<size_t>(i)];
        p->fillBlock = NextBlock(p, p->fillBlock);
    }
    EventSignal(p->wake);
}

// The block's point of the song can be found again exactly: the song rendered now, in its first pass.
bool CanRenderAgain(const StreamPlayback* p, const BlockRecord& record) {
    return record.serial == p->serial && record.pass == 1 && !record.afterEnd;
}

}  // namespace

void StreamUpdateHeard(StreamPlayback* p) {
    if (!p->deviceOpen) return;
    Publish(p, p->blocks[static_cast<size_t>(CursorBlock(p))]);
}

void StreamRenderAgain(StreamPlayback* p) {
    if (!p->deviceOpen) return;
    StageBlocks(p);
    DeviceLock();
    PlaceStaged(p, 0, NextBlock(p, CursorBlock(p)));
    // The rest of the block being read is the old song: the device goes on with the new one at once.
    DeviceReplay(NextBlockStart(p));
    DeviceUnlock();
}

void StreamRenderAgainFromHeard(StreamPlayback* p) {
    if (!p->deviceOpen) return;
    // The block being read is rendered again from its start, so the device goes on inside it, at the
    // very frame it was at, with the changed setting. The device may move on while the blocks are staged:
    // those it has passed are left out.
    const int32_t heard = CursorBlock(p);
    if (!CanRenderAgain(p, p->blocks[static_cast<size_t>(heard)]) ||
        xmsolo_seek_seconds(p->player, p->blocks[static_cast<size_t>(heard)].seconds) != XMSOLO_OK) {
        return;
    }
    p->renderedLoops = 0;
    p->passStartFrame = 0;
    StageBlocks(p);
    DeviceLock();
    const int32_t cursor = CursorBlock(p);
    const int32_t passed = (cursor - heard + p->blockCount) % p->blockCount;
    if (passed < REWRITE_NOW_BLOCKS) {
        PlaceStaged(p, passed, cursor);
    } else if (CanRenderAgain(p, p->blocks[static_cast<size_t>(cursor)]) &&
               xmsolo_seek_seconds(p->player, p->blocks[static_cast<size_t>(cursor)].seconds) == XMSOLO_OK) {
        // The device went past all of them (a machine stalled that long): the block it reads now, at once.
        p->renderedLoops = 0;
        p->passStartFrame = 0;
        p->fillBlock = cursor;
        for (int32_t i = 0; i < REWRITE_NOW_BLOCKS; ++i) RenderBlock(p);
        EventSignal(p->wake);
    }
    DeviceUnlock();
}

void StreamScaleAgain(StreamPlayback* p) {
    if (!p->deviceOpen) return;
    // The whole ring: the device goes on at the very frame it was at, with the new volume. What it has
    // already read of it is not read again before it is rendered anew.
    DeviceLock();
    std::memcpy(p->ring.data(), p->songRing.data(), p->ring.size() * sizeof(int16_t));
    ScaleSamples(p->ring.data(), p->ring.size(), p->volumePercent.load());
    DeviceUnlock();
}

void StreamPause(StreamPlayback* p, bool paused) {
    p->paused.store(paused);
    if (p->deviceOpen) DevicePause(paused);
}
