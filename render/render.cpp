// The block renderer: ticks and mixing take turns over a span of frames. It sits above the replay engine
// and the mixer, which know nothing of each other beyond the per-channel update bits.
#include "render/render.h"

#include "mixer/mixer.h"
#include "mixer/settings.h"
#include "replay/build_profile.h"
#include "replay/player.h"
#include "replay/channel.h"
#include "replay/replay.h"

bool SongEndsAtNextTick(const Module* module) {
    return module->tick == 0 && module->nextOrder >= 0 && module->nextOrder <= module->order;
}

namespace {

// The order the next tick plays: on a row's first tick the pending position takes effect.
int32_t OrderOfNextTick(const Module* module) {
    return module->tick == 0 && module->nextOrder >= 0 ? module->nextOrder : module->order;
}

// True when rendering must stop in front of the next tick.
bool StopsBeforeTick(Player* player) {
    if (!LIBRARY_PLAYER) return false;
    const Module* module = player->module;
    if (player->stopAtOrder >= 0 && module->tick == 0 && OrderOfNextTick(module) == player->stopAtOrder &&
        (module->order != player->stopAtOrder || module->nextOrder >= 0 || player->renderedFrames == 0)) {
        player->reachedOrder = true;
        return true;
    }
    if (SongEndsAtNextTick(module)) {
        if (player->stopAtSongEnd > 0 && player->songEnds + 1 >= player->stopAtSongEnd) {
            player->ended = true;
            return true;
        }
        player->songEnds += 1;
        player->lastSongEndFrame = player->renderedFrames;
    }
    return false;
}

void RunTick(Player* player) {
    Module* module = player->module;
    const int32_t tick = module->tick;
    const bool rowStart = ReadsRowAtNextTick(player);
    module->tickHandler(player);
    if (!LIBRARY_PLAYER) return;
    player->ticksRun += 1;
    const int32_t count = module->channelCount < 0 ? 0 : (module->channelCount > MAX_CHANNELS ? MAX_CHANNELS : module->channelCount);
    for (int32_t i = 0; i < count; ++i) {
        if ((player->channels[i].updateFlags & UPDATE_TRIGGER) != 0) {
            player->triggerFrame[i] = player->renderedFrames;
            player->triggerCount[i] += 1;
        }
    }
    if (player->tickMarks != nullptr && player->tickMarkCount < player->tickMarkCapacity) {
        player->tickMarks[player->tickMarkCount++] = {player->renderedFrames, static_cast<int16_t>(module->order),
                                                      static_cast<int16_t>(module->row), static_cast<int16_t>(tick),
                                                      static_cast<int16_t>(module->speed), module->bpm, rowStart};
    }
}

// A library player mixes through its own mixer (mutes, levels, render options); the classic one plainly.
void MixStretch(Player* player, float* dest, int32_t frames) {
    if (LIBRARY_PLAYER && player->mixer != nullptr)
        player->mixer(player, dest, frames);
    else
        MixVoices(player->voices, player->mix, dest, frames);
}

}  // namespace

int32_t RenderFrames(Player* player, float* dest, int32_t frames) {
    Module* module = player->module;
    if (module == nullptr || frames <= 0 || player->ended) return 0;
    ZeroBytes(dest, static_cast<size_t>(frames) * FRAME_FLOATS * sizeof(float));

    int32_t done = 0;
    int32_t left = module->tickSamplesLeft;
    while (done < frames) {
        if (left <= 0) {
            if (StopsBeforeTick(player)) break;
            RunTick(player);
            left = TickFramesWith(LIBRARY_PLAYER ? player->options : nullptr, module->samplesPerTick);
            // A tick always lasts at least one frame, so rendering can never stall.
            if (left < 1) left = 1;
        }
        const int32_t stretch = left < frames - done ? left : frames - done;
        MixStretch(player, dest + static_cast<size_t>(done) * FRAME_FLOATS, stretch);
        done += stretch;
        left -= stretch;
        // Counting frames keeps the clock exact; milliseconds are derived, never summed.
        player->renderedFrames += stretch;
        module->timeMs = static_cast<int32_t>(player->renderedFrames * 1000 / player->mix.mixRate);
    }
    module->tickSamplesLeft = left;
    return done;
}
