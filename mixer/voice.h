// The voice table: 256 slots, of which the first 64 are mixed. Channel k owns voices k and k + 32.
#pragma once
#include <cstdint>

#include "loader/module.h"

constexpr int VOICE_SLOTS = 256;
constexpr int MIXED_VOICES = 64;
constexpr int MAX_CHANNELS = 32;

enum : int32_t { DIRECTION_FORWARD = 1, DIRECTION_BACKWARD = 2 };

struct Voice {
    int32_t index;
    int32_t volume;  // 0..127
    int32_t pan;     // 0..255, 128 the centre
    Sample* sample;  // null: free and silent
    int32_t leftVolume;
    int32_t rightVolume;
    int32_t position;
    uint32_t positionFraction;
    uint32_t speedFraction;
    int32_t speedInteger;
    int32_t direction;
    int32_t rampLeftTarget;
    int32_t rampRightTarget;
    uint32_t rampLeftCurrent;  // gain * 255 * 256
    uint32_t rampRightCurrent;
    float rampLeftStep;
    float rampRightStep;
    int32_t rampFramesLeft;
};

// Clears the table of VOICE_SLOTS voices: every voice free, silent and numbered by its slot.
void ResetVoices(Voice* voices);
