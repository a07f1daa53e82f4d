// Song records: one loaded XM module and its playback position.
#pragma once
#include <cstdint>

struct NoteCell {
    uint8_t note;        // 0 none, 1..96 a note, 255 key-off, else as stored
    uint8_t instrument;  // 0 none, 1..128
    uint8_t volume;      // volume-column byte
    uint8_t effect;
    uint8_t param;
};
static_assert(sizeof(NoteCell) == 5, "a row of cells must be channelCount * 5 bytes");

struct Pattern {
    int32_t rows;
    NoteCell* cells;  // rows * channelCount, row-major
};

struct EnvelopePoint {
    uint16_t tick;
    uint16_t value;
};

enum : uint8_t { LOOP_NONE = 1, LOOP_FORWARD = 2, LOOP_PINGPONG = 4 };

constexpr int SAMPLE_NAME_CHARS = 22;

struct Sample {
    int16_t* data;  // length frames + 8 trailing frames; null when length is 0
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopLength;
    uint8_t defaultVolume;
    int8_t finetune;
    int32_t defaultPan;
    uint8_t bits;  // 16 once loaded; while loading, as stored: 8, 16, or 4 for 4-bit ADPCM
    uint8_t loopMode;
    int8_t relativeNote;
    uint8_t padBytes;  // while loading: bytes stored after the last whole frame, passed over
    char name[SAMPLE_NAME_CHARS + 1];  // as stored, without trailing padding
};

// FastTracker 2 keeps 16 samples per instrument; other trackers saved up to 32, the most the
// established players load, so the records hold that many. The key map addresses slots by byte.
constexpr int FT2_SAMPLES_PER_INSTRUMENT = 16;
constexpr int MAX_SAMPLES_PER_INSTRUMENT = 32;
constexpr int ENVELOPE_SLOTS = 20;
constexpr int ENVELOPE_LOADED_POINTS = 12;

constexpr int INSTRUMENT_NAME_CHARS = 22;
constexpr int SONG_NAME_CHARS = 20;
constexpr int TRACKER_NAME_CHARS = 20;

struct Instrument {
    char name[INSTRUMENT_NAME_CHARS + 1];  // as stored, without trailing padding
    int32_t sampleCount;
    Sample* samples[MAX_SAMPLES_PER_INSTRUMENT];
    uint8_t noteSampleMap[96];
    EnvelopePoint volumeEnvelope[ENVELOPE_SLOTS];
    EnvelopePoint panEnvelope[ENVELOPE_SLOTS];
    uint8_t volumePointCount;
    uint8_t panPointCount;
    uint8_t volumeSustainPoint;
    uint8_t volumeLoopStart;
    uint8_t volumeLoopEnd;
    uint8_t panSustainPoint;
    uint8_t panLoopStart;
    uint8_t panLoopEnd;
    uint8_t volumeEnvelopeFlags;
    uint8_t panEnvelopeFlags;
    uint8_t autoVibratoType;
    uint8_t autoVibratoSweep;
    uint8_t autoVibratoDepth;
    uint8_t autoVibratoRate;
    uint16_t fadeout;
};

struct Module;
struct Player;
// Called by the renderer whenever the frames of the current tick are used up; gets the player of the module.
using TickHandler = void (*)(Player*);
using SampleLoadCallback = void (*)(void* buffer, int32_t byteCount, int32_t bits, int32_t instrumentIndex,
                                    int32_t sampleIndex);

constexpr uint16_t LINEAR_FREQUENCY_TABLE = 0x0001;  // module flag: linear periods, not Amiga ones

struct Module {
    char name[SONG_NAME_CHARS + 1];  // as stored, without trailing padding
    char tracker[TRACKER_NAME_CHARS + 1];  // the program that saved the file, as the header names it
    bool originalTracker;  // saved by the original tracker itself, not by a later one under its name
    // A file cut short loads what it holds: what it lacks is counted here.
    int32_t missingInstruments;  // instruments whose headers the file ends before or inside
    int32_t missingSamples;      // samples whose data the file ends before or inside
    Pattern* patterns;
    Instrument* instruments;
    int32_t tickSamplesLeft;
    int32_t samplesPerTick;
    int16_t songLength;
    int16_t restartPosition;
    int16_t channelCount;
    int32_t usedPatternCount;
    int32_t patternCount;
    int16_t instrumentCount;
    uint16_t flags;  // LINEAR_FREQUENCY_TABLE
    int16_t defaultSpeed;
    int16_t defaultBpm;
    uint8_t orderTable[256];
    uint8_t defaultGlobalVolume;
    int32_t globalVolume;
    int32_t tick;
    int32_t speed;
    int32_t bpm;
    int32_t row;
    int32_t order;
    int32_t patternDelayTicks;
    int32_t nextRow;
    int32_t nextOrder;
    int32_t timeMs;
    TickHandler tickHandler;
    SampleLoadCallback sampleLoadCallback;
};

inline bool HasLinearTable(const Module* module) { return (module->flags & LINEAR_FREQUENCY_TABLE) != 0; }

// Placeholders for "nothing here"; static and never released.
extern Sample emptySample;
extern Instrument emptyInstrument;
