// Moving to an order, a row or a time. Every seek plays the song unheard from its start, in the same
// blocks as always, so what follows is byte for byte what rendering from the start gives; the chart it
// makes on the way (api/seek_map.h) lets later seeks start from a saved state close to their target.
#include <cmath>

#include "api/player_record.h"
#include "api/scan_budget.h"
#include "api/seek_map.h"
#include "mixer/render_options.h"
#include "replay/internal.h"

namespace {

// A seek plays at most this much music unheard, and no more ticks than api/scan_budget.h allows for
// what it plays; an order or row not met by then is entered directly, a time goes as far as it got.
constexpr int64_t MAX_SEEK_SECONDS = SCAN_LONGEST_SECONDS;

enum GoalKind : int8_t { GOAL_FRAME, GOAL_ORDER, GOAL_ROW };

struct SeekGoal {
    GoalKind kind;
    int64_t frame;  // GOAL_FRAME
    int32_t order;  // GOAL_ORDER, GOAL_ROW
    int32_t row;    // GOAL_ROW
};

// The frame the goal lies at, when the chart knows it; -1 when not (yet).
int64_t KnownFrame(const SeekMap& map, const SeekGoal& goal) {
    switch (goal.kind) {
        case GOAL_FRAME:
            return map.passCharted && goal.frame > map.passFrames ? map.passFrames : goal.frame;
        case GOAL_ORDER:
            return map.orderStarts[goal.order];
        case GOAL_ROW:
            return map.rowStarts[goal.order * ROW_SLOTS + goal.row];
    }
    return -1;
}

// Frames rendered, counted as the song's own timing counts them: a tempo factor that runs the ticks
// faster than written shortens the frames, not the music the bound allows for.
int64_t MusicFrames(const Player& engine, int64_t frames) {
    const double factor = engine.options == nullptr ? 1.0 : engine.options->tempoFactor;
    return factor == 1.0 ? frames : static_cast<int64_t>(static_cast<double>(frames) * factor);
}

// Plays unheard from where the player stands, charting the first pass as it goes, until the goal's frame
// is the next to hand out (true) or the pass, the longest seek or the work bound ends first (false). The
// block holding the goal is rendered, so its ticks are marked.
bool PlayUnheardTo(xmsolo_player* p, SeekMap* map, const SeekGoal& goal) {
    Player& engine = p->player;
    const int32_t blockLength = engine.mix.blockLength;
    const int64_t longest = MAX_SEEK_SECONDS * engine.mix.mixRate;
    // The work of this call alone: a restored state carries its frames but not the ticks before it.
    const int64_t ticksAtStart = engine.ticksRun;
    const int64_t framesAtStart = engine.renderedFrames;
    int64_t target = KnownFrame(*map, goal);
    for (;;) {
        if (p->blockRead == blockLength) {
            const int32_t count = engine.tickMarkCount;
            OfferPoint(map, p->framesOut, engine, count > 0 ? &p->marks[count - 1] : nullptr);
        }
        if (p->framesOut >= longest && target < 0) return false;
        if (!ScanWithinBudget(engine.ticksRun - ticksAtStart, MusicFrames(engine, engine.renderedFrames - framesAtStart),
                              engine.mix.mixRate))
            return false;
        const int32_t ready = ReadyFrames(p);
        if (engine.renderedFrames > map->charted) {
            ChartTicks(map, p->marks, engine.tickMarkCount);
            map->charted = engine.renderedFrames;
        }
        if (engine.ended && !map->passCharted) {
            map->passCharted = true;
            map->passFrames = engine.renderedFrames;
        }
        if (target < 0) target = KnownFrame(*map, goal);
        if (target >= 0 && p->framesOut >= target) return true;
        if (ready == 0) return false;
        const int64_t wanted = target >= 0 ? target - p->framesOut : ready;
        const int32_t n = wanted < ready ? static_cast<int32_t>(wanted) : ready;
        p->blockRead += n;
        p->framesOut += n;
    }
}

// Puts the player at a point of the chart: the state at a block start, nothing of that block rendered.
void RestorePoint(xmsolo_player* p, const SeekPoint& point) {
    RestoreReplayState(&p->player, point.state);
    p->blockFill = p->player.mix.blockLength;
    p->blockRead = p->blockFill;
    p->framesOut = point.frame;
    p->marks[0] = point.lastMark;
    p->player.tickMarkCount = point.hasMark ? 1 : 0;
}

// An order or row that playing from the start never reaches: entered directly, channels fresh.
void EnterDirectly(xmsolo_player* p, int32_t order, int32_t row) {
    RestartSong(p);
    p->module->nextOrder = order;
    p->module->nextRow = row;
    p->startMark.order = static_cast<int16_t>(order);
    p->startMark.row = static_cast<int16_t>(row);
}

SeekMap* ChartOf(xmsolo_player* p) {
    if (p->seekMap == nullptr)
        p->seekMap = NewSeekMap(p->module->songLength, p->player.mix.blockLength, p->player.mix.mixRate);
    return p->seekMap;
}

xmsolo_error Seek(xmsolo_player* p, const SeekGoal& goal) {
    SeekMap* map = ChartOf(p);
    if (map == nullptr) return XMSOLO_ERROR_NO_MEMORY;
    Player& engine = p->player;
    RestartSong(p);
    engine.stopAtSongEnd = 1;  // the first pass decides where everything is
    const int64_t known = KnownFrame(*map, goal);
    if (known < 0 && goal.kind != GOAL_FRAME && map->passCharted) {
        EnterDirectly(p, goal.order, goal.kind == GOAL_ROW ? goal.row : 0);
        return XMSOLO_OK;
    }
    // A known target starts from the last state before it; an unknown one lies past the charted part.
    const SeekPoint* from = PointAtOrBefore(*map, known >= 0 ? known : INT64_MAX);
    if (from != nullptr) RestorePoint(p, *from);
    if (!PlayUnheardTo(p, map, goal) && goal.kind != GOAL_FRAME) {
        EnterDirectly(p, goal.order, goal.kind == GOAL_ROW ? goal.row : 0);
        return XMSOLO_OK;
    }
    // From here on the loop setting holds again, and passes count from this point.
    engine.songEnds = 0;
    engine.stopAtSongEnd = p->passes == XMSOLO_LOOP_FOREVER ? 0 : p->passes;
    if (engine.ended && engine.stopAtSongEnd != 1) engine.ended = false;
    p->restFrame = p->framesOut;
    p->startMark = MarkOfFrame(p, p->framesOut);
    return XMSOLO_OK;
}

// floor(seconds * rate); a product that lies within rounding error below a whole number counts as that
// number, so a time given as frame / rate (xmsolo_position.seconds) lands on that frame.
int64_t FrameOfTime(double seconds, int32_t rate) {
    constexpr double ROUNDING_SLACK = 1e-6;  // frames; far above double's error here, far below a frame
    const double product = seconds * rate;
    return static_cast<int64_t>(std::floor(product + ROUNDING_SLACK));
}

int32_t RowsAt(const xmsolo_player* p, int32_t order) {
    const Pattern* pattern = PatternAtOrder(p->module, order);
    return pattern == nullptr ? 0 : pattern->rows;
}

}  // namespace

void ForgetSeekMap(xmsolo_player* p) {
    FreeSeekMap(p->seekMap);
    p->seekMap = nullptr;
}

extern "C" {

xmsolo_error xmsolo_seek_order(xmsolo_player* player, int32_t order) {
    if (player == nullptr || order < 0 || order >= player->module->songLength) return XMSOLO_ERROR_INVALID_ARGUMENT;
    return Seek(player, {GOAL_ORDER, 0, order, 0});
}

xmsolo_error xmsolo_seek_order_row(xmsolo_player* player, int32_t order, int32_t row) {
    if (player == nullptr || order < 0 || order >= player->module->songLength) return XMSOLO_ERROR_INVALID_ARGUMENT;
    // An order without a pattern has only a row 0, where the song moves on at once.
    const int32_t rows = RowsAt(player, order);
    if (row < 0 || row >= (rows < 1 ? 1 : rows)) return XMSOLO_ERROR_INVALID_ARGUMENT;
    return Seek(player, {GOAL_ROW, 0, order, row});
}

xmsolo_error xmsolo_seek_seconds(xmsolo_player* player, double seconds) {
    if (player == nullptr || !(seconds >= 0.0)) return XMSOLO_ERROR_INVALID_ARGUMENT;
    const int32_t rate = player->player.mix.mixRate;
    // Nothing plays past the longest seek; larger values (and infinity) land there.
    const double longest = static_cast<double>(MAX_SEEK_SECONDS);
    const int64_t frame = seconds >= longest ? MAX_SEEK_SECONDS * rate : FrameOfTime(seconds, rate);
    return Seek(player, {GOAL_FRAME, frame, 0, 0});
}

}  // extern "C"
