// Replay state of one pattern channel.
#pragma once
#include <cstdint>

#include "mixer/voice.h"
#include "replay/full_channel.h"

enum : uint8_t { UPDATE_FREQUENCY = 1, UPDATE_VOLUME = 2, UPDATE_PAN = 4, UPDATE_TRIGGER = 8 };

// The voice speed a channel's pitch last gave and what it was worked out from. Most ticks ask for the
// speed again (auto-vibrato asks every tick) while the period stays put; the speed is a function of
// these inputs alone, so copying it gives the same bits as working it out. A zero rate marks it empty.
struct SpeedMemo {
    int32_t period;        // the rules combine period and delta differently: both are kept
    int32_t periodDelta;
    int32_t mixRate;
    uint8_t rule;          // the pitch rule, with the song's frequency table
    uint32_t speedFraction;
    int32_t speedInteger;
};

// The voice volume a channel's volumes last gave and the four volumes it came from: the product runs
// through float and double roundings every tick, though the volumes mostly stay put. Empty while valid
// is 0.
struct VolumeMemo {
    int32_t volume;
    int32_t envelope;
    int32_t fadeout;
    int32_t global;
    int32_t result;
    uint8_t valid;
};

struct Channel {
    uint8_t note;  // 0-based
    uint8_t updateFlags;
    Voice* voice;
    int32_t period;
    int32_t volume;
    int32_t pan;
    int32_t periodDelta;
    int32_t volEnvTick;
    int32_t volEnvPoint;
    int32_t volEnvFixed;
    int32_t volEnvValue;
    int32_t volEnvStep;
    uint8_t volEnvDone;
    int32_t panEnvTick;
    int32_t panEnvPoint;
    int32_t panEnvFixed;
    int32_t panEnvValue;
    int32_t panEnvStep;
    uint8_t panEnvDone;
    int32_t fadeoutVolume;
    int32_t autoVibratoPos;
    int32_t autoVibratoSweepPos;
    uint8_t keyOff;
    uint8_t instrument;  // 0-based
    uint8_t realNote;
    int32_t notePeriod;
    uint8_t portaDownMemory;
    uint8_t portaUpMemory;
    uint8_t volumeSlideMemory;
    int32_t portaTarget;
    uint8_t portaSpeed;
    int8_t vibratoPos;
    uint8_t vibratoSpeed;
    uint8_t vibratoDepth;
    uint8_t fineVolumeUpMemory;
    FullChannelState fx;  // used by the full effect set only
    SpeedMemo speedMemo;
    VolumeMemo volumeMemo;
};

