#include "mixer/settings.h"

int32_t mixRate = 44100;
int32_t bufferMs = 1000;

float invMixRate = 0.0f;
int32_t blockLength = 0;
int32_t bufferLength = 0;
int32_t blockCount = 0;
uint32_t rampLength = 0;
float invRampLength = 0.0f;

void DeriveMixSettings() {
    invMixRate = 1.0f / static_cast<float>(mixRate);
    blockLength = (mixRate * 20 / 1000 + 3) & ~3;  // 20 ms, rounded up to a multiple of 4 frames
    bufferLength = blockLength * (bufferMs / 20) * 2;
    rampLength = static_cast<uint32_t>(mixRate * 128 / 44100);
    invRampLength = 1.0f / static_cast<float>(rampLength);
    blockCount = bufferLength / blockLength;
}
