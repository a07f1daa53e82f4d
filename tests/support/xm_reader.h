// An independent reading of XM bytes for tests: walks a well-formed image field by field, without the
// loader, so that tests can compare the loader's records (and the writer's output) with what the bytes say.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xmt {

struct RawCell {
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct RawPattern {
    size_t offset = 0;  // of the pattern header
    uint32_t headerLength = 0;
    uint8_t packing = 0;
    uint16_t rows = 0;
    uint16_t packedSize = 0;
    std::vector<RawCell> cells;  // rows * channels when packedSize is not 0, else empty
};

struct RawEnvelope {
    std::array<uint16_t, 24> points{};  // tick, value, tick, value, ...
    uint8_t count = 0;
    uint8_t sustain = 0;
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;
    uint8_t flags = 0;
};

struct RawSample {
    size_t headerOffset = 0;
    size_t dataOffset = 0;
    uint32_t length = 0;  // bytes, as stored
    uint32_t loopStart = 0;
    uint32_t loopLength = 0;
    uint8_t volume = 0;
    int8_t finetune = 0;
    uint8_t type = 0;
    uint8_t pan = 0;
    int8_t relativeNote = 0;
    std::vector<int16_t> values;  // deltas resolved: 8-bit values as -128..127, 16-bit values as stored
};

struct RawInstrument {
    size_t offset = 0;
    uint32_t headerSize = 0;
    uint16_t sampleCount = 0;
    uint32_t sampleHeaderSize = 0;
    std::array<uint8_t, 96> noteSampleMap{};
    RawEnvelope volume;
    RawEnvelope pan;
    uint8_t vibratoType = 0;
    uint8_t vibratoSweep = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoRate = 0;
    uint16_t fadeout = 0;
    std::vector<RawSample> samples;
};

struct RawXm {
    std::string name;
    std::string tracker;
    uint16_t version = 0;
    uint32_t headerSize = 0;
    uint16_t songLength = 0;
    uint16_t restartPosition = 0;
    uint16_t channels = 0;
    uint16_t patternCount = 0;
    uint16_t instrumentCount = 0;
    uint16_t flags = 0;
    uint16_t speed = 0;
    uint16_t bpm = 0;
    std::array<uint8_t, 256> orders{};  // the 256 bytes from offset 80, whatever the header size
    std::vector<RawPattern> patterns;
    std::vector<RawInstrument> instruments;
    size_t end = 0;  // offset just past the last byte read
};

// Reads a complete image. False (with a reason) when it is not a plain well-formed XM: truncated, a
// pattern header other than 9 bytes, packed data that does not decode to exactly its stated size, a
// sample header size other than 40, more than 16 samples, a channel count of 0 or above 32.
bool ReadXm(const std::vector<uint8_t>& bytes, RawXm* xm, std::string* reason = nullptr);

uint16_t GetU16(const std::vector<uint8_t>& bytes, size_t offset);
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t offset);
void PutU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace xmt
