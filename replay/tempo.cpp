// Tempo and the start state of playback.
#include "mixer/settings.h"
#include "mixer/voice.h"
#include "replay/internal.h"
#include "replay/replay.h"

void SetBpm(Module* module, int bpm) {
    // Only a header the loader refuses can ask for less than one beat per minute.
    if (bpm < 1) bpm = 1;
    module->bpm = bpm;
    const float hz = static_cast<float>(2.0 * bpm / 5.0);
    const int32_t frames = static_cast<int32_t>(mixRate * (1000.0 / static_cast<double>(hz)) / 1000.0);
    // A tick of no frames would make the renderer call the tick handler without end.
    module->samplesPerTick = frames < 1 ? 1 : frames;
}

void ResetPlayback(Module* module) {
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
    module->renderedFrames = 0;
    SetBpm(module, module->defaultBpm);
    const int32_t count = ProcessedChannelCount(module);
    for (int32_t i = 0; i < count; ++i) {
        channels[i] = Channel{};
        channels[i].voice = &voices[i];
    }
}
