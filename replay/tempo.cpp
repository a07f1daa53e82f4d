// Tempo and the start state of playback.
#include "replay/internal.h"
#include "replay/replay.h"

void SetBpm(Player* player, int bpm) {
    Module* module = player->module;
    // Only a header the loader refuses can ask for less than one beat per minute.
    if (bpm < 1) bpm = 1;
    module->bpm = bpm;
    const float hz = static_cast<float>(2.0 * bpm / 5.0);
    const int32_t frames = static_cast<int32_t>(player->mix.mixRate * (1000.0 / static_cast<double>(hz)) / 1000.0);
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
