// Steps every tick takes for every channel: the two envelopes of its instrument and the fade-out.
#include "replay/internal.h"
#include "replay/replay.h"

void StepVolumeEnvelope(Channel* channel, const Instrument* instrument) {
    // Bit 0 of the flags turns the envelope on; once StepEnvelope has reached the last point and
    // set volEnvDone, later ticks leave the value where it ended.
    if ((instrument->volumeEnvelopeFlags & 1) == 0 || channel->volEnvDone != 0) return;
    // StepEnvelope gets the channel's volume counters and the instrument's volume points, and sets
    // UPDATE_VOLUME itself.
    StepEnvelope(channel, &channel->volEnvPoint, &channel->volEnvTick, instrument->volumeEnvelopeFlags,
                 instrument->volumePointCount, instrument->volumeEnvelope, instrument->volumeLoopEnd,
                 instrument->volumeLoopStart, instrument->volumeSustainPoint, &channel->volEnvValue,
                 &channel->volEnvFixed, &channel->volEnvDone, &channel->volEnvStep, UPDATE_VOLUME);
}

void StepPanEnvelope(Channel* channel, const Instrument* instrument) {
    // Same gate as the volume envelope, on the pan flags and panEnvDone.
    if ((instrument->panEnvelopeFlags & 1) == 0 || channel->panEnvDone != 0) return;
    StepEnvelope(channel, &channel->panEnvPoint, &channel->panEnvTick, instrument->panEnvelopeFlags,
                 instrument->panPointCount, instrument->panEnvelope, instrument->panLoopEnd,
                 instrument->panLoopStart, instrument->panSustainPoint, &channel->panEnvValue,
                 &channel->panEnvFixed, &channel->panEnvDone, &channel->panEnvStep, UPDATE_PAN);
}

void StepFadeout(Channel* channel, const Instrument* instrument) {
    // Fading only starts once the key has been released.
    if (channel->keyOff == 0) return;
    // Each tick takes the instrument's fadeout off, never going below 0: from 65536 with a fadeout
    // of 4096, silence comes after 16 ticks.
    channel->fadeoutVolume = ClampInt(channel->fadeoutVolume - instrument->fadeout, 0, INT32_MAX);
    channel->updateFlags |= UPDATE_VOLUME;
}
