// Compiled-in output settings and the values derived from them at every start of playback.
#pragma once
#include <cstdint>

extern int32_t mixRate;   // output frames per second
extern int32_t bufferMs;  // half the ring, in milliseconds

extern float invMixRate;
extern int32_t blockLength;
extern int32_t bufferLength;
extern int32_t blockCount;
extern uint32_t rampLength;
extern float invRampLength;

// Derives invMixRate, blockLength, bufferLength, rampLength, invRampLength and blockCount, in that order.
void DeriveMixSettings();
