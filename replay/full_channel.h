// Channel state that only the full effect set keeps: the cell it is working on, the memories of every
// effect that remembers its parameter, and the modulator phases of the full rules.
#pragma once
#include <cstdint>

#include "loader/module.h"

struct FullChannelState {
    // The cell of the current row, as the later ticks need it.
    uint8_t cellNote;
    uint8_t cellInstrument;
    uint8_t volumeColumn;
    uint8_t effect;
    uint8_t param;
    // The note that sounds: 1..96 as in a cell, 0 before the first.
    uint8_t note;
    int8_t relativeNote;  // of the sample that sounds
    int8_t finetune;      // of the sample that sounds, or as an E5x set it
    uint8_t envelopeInstrument;  // 0-based: the instrument whose envelopes run (changes only with a note)
    // An instrument number has come on this channel. Before the first, a note plays no instrument at all.
    bool hasInstrument;
    uint8_t sampleVolume;  // what an instrument number restores: the sounding sample's defaults
    int32_t samplePan;
    // The channel's pan changed without reaching the voice, which keeps its pan until the next pan
    // change, note start or instrument number sends the channel's pan on (or a pan envelope does).
    bool panUnsent;
    Sample* sample;        // the sample the next note start plays
    int32_t startFrame;    // where that start begins (sample offset)
    bool startPending;     // a note starts on this tick
    int32_t baseVolume;    // the volume slides work on; the channel's volume is what sounds
    int32_t outPeriod;     // the period that sounds, before auto-vibrato
    // Tone portamento: speed in period units per tick and direction (0 none, 1 up, 2 down).
    int32_t portaSpeed;
    int32_t portaTarget;
    uint8_t portaDirection;
    uint8_t portaUpSpeed, portaDownSpeed;
    uint8_t finePortaUpSpeed, finePortaDownSpeed;
    uint8_t extraFinePortaUpSpeed, extraFinePortaDownSpeed;
    uint8_t volumeSlideSpeed;
    uint8_t fineVolumeUpSpeed, fineVolumeDownSpeed;
    uint8_t globalVolumeSlideSpeed;
    uint8_t panSlideSpeed;
    uint8_t sampleOffset;
    uint8_t vibratoPos, vibratoSpeed, vibratoDepth;
    uint8_t tremoloPos, tremoloSpeed, tremoloDepth;
    uint8_t waveControl;  // low nibble vibrato waveform, high nibble tremolo waveform
    uint8_t glissando;
    uint8_t tremorParam, tremorPos;
    uint8_t retrigSpeed, retrigVolume, retrigCount;
    uint8_t loopRow, loopCount;
    // The instrument's auto-vibrato: its phase, its depth in 8.8, and whether that depth still sweeps in.
    uint8_t autoVibratoPhase;
    int32_t autoVibratoDepth;
    bool autoVibratoSweeping;
};
