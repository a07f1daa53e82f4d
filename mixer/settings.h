// Output settings of one player and the values derived from them at every start of playback.
#pragma once
#include <cstdint>

// The compiled-in settings of the classic player.
constexpr int32_t DEFAULT_MIX_RATE = 44100;  // output frames per second
constexpr int32_t DEFAULT_BUFFER_MS = 1000;  // half the ring, in milliseconds

struct MixSettings {
    int32_t mixRate;   // output frames per second
    int32_t bufferMs;  // half the ring, in milliseconds
    float invMixRate;
    int32_t blockLength;
    int32_t bufferLength;
    int32_t blockCount;
    uint32_t rampLength;
    float invRampLength;
};

// Derives invMixRate, blockLength, bufferLength, rampLength, invRampLength and blockCount, in that order,
// from mixRate and bufferMs.
void DeriveMixSettings(MixSettings* settings);
