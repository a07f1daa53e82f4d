// The chart of the first pass that seeks restore from.
#include "api/seek_map.h"

#include <cstdlib>
#include <cstring>

// The array sizes come from the state's arrays, so only the first MIXED_VOICES of the player's
// voices are copied, here and on restore.
void SaveReplayState(const Player& player, ReplayState* state) {
    state->song = *player.module;
    state->full = player.full;
    state->renderedFrames = player.renderedFrames;
    state->songEnds = player.songEnds;
    state->lastSongEndFrame = player.lastSongEndFrame;
    std::memcpy(state->triggerFrame, player.triggerFrame, sizeof state->triggerFrame);
    std::memcpy(state->triggerCount, player.triggerCount, sizeof state->triggerCount);
    std::memcpy(state->channels, player.channels, sizeof state->channels);
    std::memcpy(state->voices, player.voices, sizeof state->voices);
}

void RestoreReplayState(Player* player, const ReplayState& state) {
    *player->module = state.song;
    player->full = state.full;
    player->renderedFrames = state.renderedFrames;
    player->songEnds = state.songEnds;
    player->lastSongEndFrame = state.lastSongEndFrame;
    std::memcpy(player->triggerFrame, state.triggerFrame, sizeof state.triggerFrame);
    std::memcpy(player->triggerCount, state.triggerCount, sizeof state.triggerCount);
    std::memcpy(player->channels, state.channels, sizeof state.channels);
    std::memcpy(player->voices, state.voices, sizeof state.voices);
}

SeekMap* NewSeekMap(int32_t songLength, int32_t blockLength, int32_t mixRate) {
    // calloc leaves points null, count, capacity and charted at 0, and passCharted false; the
    // other fields are set below.
    auto* map = static_cast<SeekMap*>(std::calloc(1, sizeof(SeekMap)));
    if (map == nullptr) return nullptr;
    // Clamped to 1..ORDER_SLOTS: a songLength of 0 gives 1 order and 300 gives 256, so rowStarts
    // holds orders * ROW_SLOTS entries.
    const int32_t orders = songLength < 1 ? 1 : (songLength > ORDER_SLOTS ? ORDER_SLOTS : songLength);
    map->rowStarts = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * static_cast<size_t>(orders) * ROW_SLOTS));
    if (map->rowStarts == nullptr) {
        std::free(map);
        return nullptr;
    }
    for (int32_t i = 0; i < orders * ROW_SLOTS; ++i) map->rowStarts[i] = -1;
    for (int64_t& start : map->orderStarts) start = -1;
    map->orders = orders;
    map->blockLength = blockLength < 1 ? 1 : blockLength;
    // Blocks per second, at least 1. At 44100 frames a second with 882-frame blocks, points fall
    // every 50 blocks, one second apart; a block longer than a second gives 1.
    map->blocksApart = mixRate / map->blockLength < 1 ? 1 : mixRate / map->blockLength;
    map->passFrames = -1;
    return map;
}

void FreeSeekMap(SeekMap* map) {
    if (map == nullptr) return;
    std::free(map->points);
    std::free(map->rowStarts);
    std::free(map);
}

// Binary search for the first point past frame, then the one before it. With points at 100, 200
// and 300 and a frame of 250, low ends at 2 and point 200 is returned; a frame of 50 gives null.
const SeekPoint* PointAtOrBefore(const SeekMap& map, int64_t frame) {
    int32_t low = 0;
    int32_t high = map.count;  // the first point after frame lies in [low, high]
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (map.points[mid].frame <= frame)
            low = mid + 1;
        else
            high = mid;
    }
    return low == 0 ? nullptr : &map.points[low - 1];
}

namespace {

bool OnSpacing(const SeekMap& map, int64_t frame, int32_t blocksApart) {
    return frame % (static_cast<int64_t>(map.blockLength) * blocksApart) == 0;
}

// Keeps every other point (those on twice the spacing).
void Thin(SeekMap* map) {
    // Points sit on multiples of the old spacing. With a spacing of 44100, points at 44100, 88200,
    // 132300 and 176400 leave 88200 and 176400, still ascending because entries only move down.
    const int32_t wider = map->blocksApart * 2;
    int32_t kept = 0;
    for (int32_t i = 0; i < map->count; ++i)
        if (OnSpacing(*map, map->points[i].frame, wider)) {
            if (kept != i) map->points[kept] = map->points[i];
            ++kept;
        }
    map->count = kept;
    map->blocksApart = wider;
}

}  // namespace

void OfferPoint(SeekMap* map, int64_t frame, const Player& player, const TickMark* lastMark) {
    if (frame <= 0 || !OnSpacing(*map, frame, map->blocksApart)) return;
    // A frame at or before the last point is refused. This keeps points ascending for
    // PointAtOrBefore and ignores a block offered twice.
    if (map->count > 0 && map->points[map->count - 1].frame >= frame) return;
    if (map->count == MAX_SEEK_POINTS) {
        Thin(map);
        // The spacing has doubled, so a frame that fit the old spacing may now be refused.
        if (!OnSpacing(*map, frame, map->blocksApart)) return;
    }
    if (map->count == map->capacity) {
        // Capacity runs 16, 32, 64, 128, 256. Thinning keeps count at MAX_SEEK_POINTS or below, so
        // capacity grows no further.
        const int32_t grown = map->capacity == 0 ? 16 : map->capacity * 2;
        auto* points = static_cast<SeekPoint*>(std::realloc(map->points, sizeof(SeekPoint) * static_cast<size_t>(grown)));
        if (points == nullptr) return;  // the map works with the points it has
        map->points = points;
        map->capacity = grown;
    }
    SeekPoint& point = map->points[map->count++];
    point.frame = frame;
    point.hasMark = lastMark != nullptr;
    point.lastMark = lastMark != nullptr ? *lastMark : TickMark{};
    SaveReplayState(player, &point.state);
}

void ChartTicks(SeekMap* map, const TickMark* marks, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const TickMark& mark = marks[i];
        // Ticks before charted were recorded by an earlier call, and orders past the map's room
        // are not kept.
        if (mark.frame < map->charted || mark.order < 0 || mark.order >= map->orders) continue;
        // Only the first frame an order or row is met at is kept. Any tick, not just a row's
        // first, can mark an order.
        if (map->orderStarts[mark.order] < 0) map->orderStarts[mark.order] = mark.frame;
        if (!mark.rowStart || mark.row < 0 || mark.row >= ROW_SLOTS) continue;
        int64_t& row = map->rowStarts[mark.order * ROW_SLOTS + mark.row];
        if (row < 0) row = mark.frame;
    }
}
