// Tempo and the start state of playback.
#include "replay/internal.h"
#include "replay/replay.h"

namespace {

// Frames per tick, at mixRate frames per second, of a tempo of bpm (at least 1).
using TickLengthRule = int32_t (*)(int32_t mixRate, int32_t bpm);

// The classic player's rule: through a single-precision tick rate, so that a tempo dividing
// 2.5 * mixRate evenly can fall a frame short.
int32_t ClassicTickFrames(int32_t mixRate, int32_t bpm) {
    const float hz = static_cast<float>(2.0 * bpm / 5.0);
    return static_cast<int32_t>(mixRate * (1000.0 / static_cast<double>(hz)) / 1000.0);
}

// The full set's rule: 2.5 * mixRate / bpm in whole frames, rounded down, as the original tracker counts.
constexpr int32_t TICK_RATE_NUMERATOR = 5;
constexpr int32_t TICK_RATE_DENOMINATOR = 2;
int32_t FullTickFrames(int32_t mixRate, int32_t bpm) {
    return mixRate * TICK_RATE_NUMERATOR / TICK_RATE_DENOMINATOR / bpm;
}

constexpr TickLengthRule TICK_LENGTH[] = {ClassicTickFrames, FullTickFrames};

}  // namespace

void SetBpm(Player* player, int bpm) {
    Module* module = player->module;
    // Only a header the loader refuses can ask for less than one beat per minute.
    if (bpm < 1) bpm = 1;
    module->bpm = bpm;
    const int32_t frames = RuleOfSet(TICK_LENGTH, player->effects)(player->mix.mixRate, bpm);
    // A tick of no frames would make the renderer call the tick handler without end.
    module->samplesPerTick = frames < 1 ? 1 : frames;
}

void ResetPlayback(Player* player) {
    Module* module = player == nullptr ? nullptr : player->module;
    if (module == nullptr) return;
    module->globalVolume = module->defaultGlobalVolume;
    module->speed = module->defaultSpeed;
    module->row = 0;
    module->order = 0;
    module->nextOrder = -1;
    module->nextRow = -1;
    module->tickSamplesLeft = 0;
    module->tick = 0;
    module->patternDelayTicks = 0;
    module->timeMs = 0;
    player->renderedFrames = 0;
    player->ticksRun = 0;
    player->songEnds = 0;
    player->lastSongEndFrame = -1;
    player->ended = false;
    player->reachedOrder = false;
    player->full = FullSongState{};
    for (int32_t i = 0; i < MAX_CHANNELS; ++i) {
        player->triggerFrame[i] = -1;
        player->triggerCount[i] = 0;
    }
    SetBpm(player, module->defaultBpm);
    const int32_t count = ProcessedChannelCount(module);
    for (int32_t i = 0; i < count; ++i) {
        player->channels[i] = Channel{};
        player->channels[i].voice = &player->voices[i];
    }
}
