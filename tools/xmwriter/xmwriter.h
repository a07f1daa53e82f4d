// Builds a complete XM image in memory from plain records. Used by tests, fuzzers and the song composer;
// never linked into the player.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace xmw {

constexpr uint32_t SAMPLE_HEADER_SIZE = 40;

struct Cell {
    uint8_t note = 0;  // 1..96, 97 key-off (as stored in a file)
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct PatternSpec {
    int rows = 64;
    std::vector<Cell> cells;  // rows * channels, row-major; resized by WriteXm when short
    bool packed = true;       // false: every cell stored as five plain bytes
    bool noData = false;      // true: packed data size 0, no cell bytes at all
};

enum LoopType : uint8_t { NO_LOOP = 0, FORWARD_LOOP = 1, PINGPONG_LOOP = 2 };

struct SampleSpec {
    std::vector<int16_t> frames;  // plain values; -128..127 unless sixteenBit
    bool sixteenBit = false;
    LoopType loop = NO_LOOP;
    uint32_t loopStart = 0;   // frames
    uint32_t loopLength = 0;  // frames
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t pan = 128;
    int8_t relativeNote = 0;
    uint8_t reserved = 0;  // the header byte between relative note and name
    std::string name;
    bool padByte = false;  // one byte more in the stored length and after the data (an odd 16-bit length)
};

struct EnvelopeSpec {
    std::vector<std::pair<uint16_t, uint16_t>> points;  // (tick, value), at most 12 written
    uint8_t sustain = 0;
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;
    uint8_t flags = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
};

struct InstrumentSpec {
    std::string name;
    std::vector<SampleSpec> samples;
    std::array<uint8_t, 96> noteSampleMap{};
    EnvelopeSpec volumeEnvelope;
    EnvelopeSpec panEnvelope;
    uint8_t vibratoType = 0;
    uint8_t vibratoSweep = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoRate = 0;
    uint16_t fadeout = 0;  // as stored in the file (the loader doubles it)
    uint32_t sampleHeaderSize = SAMPLE_HEADER_SIZE;  // as stored; sample headers are written with 40 bytes whatever it says
};

struct ModuleSpec {
    std::string name = "test";
    std::string tracker = "xmsolo writer";
    uint16_t version = 0x0104;  // below 0x0104 the older layout is written; 0x0102 also counts rows in a byte
    uint32_t headerSize = 276;
    uint16_t restartPosition = 0;
    uint16_t channels = 4;
    uint16_t flags = 1;  // bit 0: linear frequency table
    uint16_t speed = 6;
    uint16_t bpm = 125;
    std::vector<uint8_t> orders;  // song length = orders.size()
    std::vector<PatternSpec> patterns;
    std::vector<InstrumentSpec> instruments;
};

// Cell of a pattern by row and channel; grows the cell array to rows * channels when needed.
Cell& At(PatternSpec& pattern, int row, int channel, int channels);

std::vector<uint8_t> WriteXm(const ModuleSpec& spec);

}  // namespace xmw
