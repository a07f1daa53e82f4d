// The start state of a freshly struck instrument.
#include "replay/replay.h"

// Both envelopes restart at their first point and tick with their done flags cleared, so each
// replays from its start.
void ResetChannelForInstrument(Channel* channel, const Sample* sample) {
    channel->volume = sample->defaultVolume;
    channel->pan = sample->defaultPan;
    channel->volEnvValue = 64;
    channel->volEnvPoint = 0;
    channel->volEnvTick = 0;
    channel->volEnvStep = 0;
    channel->panEnvValue = 32;
    channel->panEnvPoint = 0;
    channel->panEnvTick = 0;
    channel->panEnvStep = 0;
    channel->keyOff = 0;
    channel->fadeoutVolume = 65536;
    channel->volEnvDone = 0;
    channel->panEnvDone = 0;
    channel->autoVibratoSweepPos = 0;
    channel->autoVibratoPos = 0;
    channel->vibratoPos = 0;
    // The flags are ORed in, not assigned, so any update already flagged on the channel stays
    // pending.
    channel->updateFlags |= UPDATE_VOLUME | UPDATE_PAN;
}
