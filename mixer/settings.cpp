/*
 * Fills in a settings record's derived timing values from its mix rate and buffer length, each
 * computed from the fields above it.
 */
#include "mixer/settings.h"

void DeriveMixSettings(MixSettings* s) {
    s->invMixRate = 1.0f / static_cast<float>(s->mixRate);
    // At 44100 frames per second: 882 + 3 = 885, cleared to 884 frames.
    s->blockLength = (s->mixRate * 20 / 1000 + 3) & ~3;  // 20 ms, rounded up to a multiple of 4 frames
    s->bufferLength = s->blockLength * (s->bufferMs / 20) * 2;
    s->rampLength = static_cast<uint32_t>(s->mixRate * 128 / 44100);
    s->invRampLength = 1.0f / static_cast<float>(s->rampLength);
    s->blockCount = s->bufferLength / s->blockLength;
}
