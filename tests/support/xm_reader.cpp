/*
 * Decodes an XM image into plain Raw records without the loader, so tests can compare its results
 * with the loader's and the writer's. ReadXm checks the fixed 336-byte header. It then walks all
 * patterns, then all instruments, with one cursor, pos, that each reader advances past what it
 * consumed. The first failure stops the walk and leaves a reason. The little-endian get and put
 * helpers are also for tests that inspect or patch bytes directly.
 */
#include "tests/support/xm_reader.h"

#include <fstream>
#include <iterator>

namespace xmt {

// Little-endian: the byte at offset is the low byte, so bytes 0x34, 0x12 give 0x1234.
uint16_t GetU16(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t offset) {
    return GetU16(bytes, offset) | (static_cast<uint32_t>(GetU16(bytes, offset + 2)) << 16);
}

void PutU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    PutU16(bytes, offset, static_cast<uint16_t>(value));
    PutU16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

bool Fail(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
    return false;
}

// Checking count against size minus offset avoids the overflow that offset + count could hit.
// Testing offset first keeps that subtraction from wrapping.
bool Has(const std::vector<uint8_t>& bytes, size_t offset, size_t count) {
    return offset <= bytes.size() && count <= bytes.size() - offset;
}

std::string Text(const std::vector<uint8_t>& bytes, size_t offset, size_t count) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

// pos is advanced in place past the header and packed data, so the next pattern or instrument
// starts where this one ended.
bool ReadPattern(const std::vector<uint8_t>& bytes, size_t& pos, int channels, RawPattern* pattern,
                 std::string* reason) {
    if (!Has(bytes, pos, 9)) return Fail(reason, "truncated pattern header");
    pattern->offset = pos;
    pattern->headerLength = GetU32(bytes, pos);
    pattern->packing = bytes[pos + 4];
    pattern->rows = GetU16(bytes, pos + 5);
    pattern->packedSize = GetU16(bytes, pos + 7);
    if (pattern->headerLength != 9) return Fail(reason, "pattern header length is not 9");
    pos += 9;
    // With a packed size of 0 the pattern has no cell data. Its cells stay empty whatever the row
    // count.
    if (pattern->packedSize == 0) return true;
    const size_t end = pos + pattern->packedSize;
    if (!Has(bytes, pos, pattern->packedSize)) return Fail(reason, "truncated pattern data");
    pattern->cells.resize(static_cast<size_t>(pattern->rows) * static_cast<size_t>(channels));
    for (RawCell& cell : pattern->cells) {
        uint8_t* fields[5] = {&cell.note, &cell.instrument, &cell.volume, &cell.effect, &cell.param};
        if (pos >= end) return Fail(reason, "pattern data shorter than its cells");
        const uint8_t first = bytes[pos++];
        // A first byte with the top bit set is a mask of which fields follow. Otherwise the byte
        // is the note itself and all four remaining fields follow, as mask 0x1F would say with bit
        // 0 already consumed. For example, 0x99 has bits 0, 3 and 4 set: note, effect and param.
        const uint8_t mask = (first & 0x80) ? first : 0x1F;
        if (!(first & 0x80)) cell.note = first;
        // Bit 0 is the note, then instrument, volume, effect and param, in the order of fields. A
        // plain cell starts at bit 1 because its note was the first byte. Absent fields stay 0.
        for (int bit = (first & 0x80) ? 0 : 1; bit < 5; ++bit) {
            if (!(mask & (1 << bit))) continue;
            if (pos >= end) return Fail(reason, "pattern data shorter than its cells");
            *fields[bit] = bytes[pos++];
        }
    }
    // The data must decode to exactly packedSize bytes. Leftover bytes fail just as running short
    // does.
    if (pos != end) return Fail(reason, "pattern data longer than its cells");
    return true;
}

// points holds 12 tick/value pairs as 24 little-endian words. Each envelope's count byte lies
// elsewhere in the header, so its offset is passed separately.
void ReadEnvelope(const std::vector<uint8_t>& bytes, size_t points, size_t counts, RawEnvelope* envelope) {
    for (size_t i = 0; i < 24; ++i) envelope->points[i] = GetU16(bytes, points + 2 * i);
    envelope->count = bytes[counts];
}

// Offsets are relative to the instrument header: the sample count sits at 27. With samples there
// is the sample header size at 29, the note map at 33, envelopes from 129 and single fields
// through 240. So 241 is the smallest header holding them all.
bool ReadInstrument(const std::vector<uint8_t>& bytes, size_t& pos, RawInstrument* ins, std::string* reason) {
    if (!Has(bytes, pos, 29)) return Fail(reason, "truncated instrument header");
    ins->offset = pos;
    ins->headerSize = GetU32(bytes, pos);
    ins->sampleCount = GetU16(bytes, pos + 27);
    if (ins->sampleCount > 16) return Fail(reason, "more than 16 samples");
    // Without samples only the first 29 bytes are read, and pos skips the whole stated header
    // size.
    if (ins->sampleCount == 0) {
        if (ins->headerSize < 29 || !Has(bytes, pos, ins->headerSize)) return Fail(reason, "bad header size");
        pos += ins->headerSize;
        return true;
    }
    // The stated header size also decides how far pos moves, so bytes past 241 are skipped unread.
    if (ins->headerSize < 241 || !Has(bytes, pos, ins->headerSize)) return Fail(reason, "bad header size");
    ins->sampleHeaderSize = GetU32(bytes, pos + 29);
    if (ins->sampleHeaderSize != 40) return Fail(reason, "sample header size is not 40");
    for (size_t i = 0; i < 96; ++i) ins->noteSampleMap[i] = bytes[pos + 33 + i];
    ReadEnvelope(bytes, pos + 129, pos + 225, &ins->volume);
    ReadEnvelope(bytes, pos + 177, pos + 226, &ins->pan);
    ins->volume.sustain = bytes[pos + 227];
    ins->volume.loopStart = bytes[pos + 228];
    ins->volume.loopEnd = bytes[pos + 229];
    ins->pan.sustain = bytes[pos + 230];
    ins->pan.loopStart = bytes[pos + 231];
    ins->pan.loopEnd = bytes[pos + 232];
    ins->volume.flags = bytes[pos + 233];
    ins->pan.flags = bytes[pos + 234];
    ins->vibratoType = bytes[pos + 235];
    ins->vibratoSweep = bytes[pos + 236];
    ins->vibratoDepth = bytes[pos + 237];
    ins->vibratoRate = bytes[pos + 238];
    ins->fadeout = GetU16(bytes, pos + 239);
    pos += ins->headerSize;

    ins->samples.resize(ins->sampleCount);
    // All sample headers come first, then all sample data in the same order, so two passes follow
    // that layout.
    for (RawSample& s : ins->samples) {
        if (!Has(bytes, pos, 40)) return Fail(reason, "truncated sample header");
        s.headerOffset = pos;
        s.length = GetU32(bytes, pos);
        s.loopStart = GetU32(bytes, pos + 4);
        s.loopLength = GetU32(bytes, pos + 8);
        s.volume = bytes[pos + 12];
        s.finetune = static_cast<int8_t>(bytes[pos + 13]);
        s.type = bytes[pos + 14];
        s.pan = bytes[pos + 15];
        s.relativeNote = static_cast<int8_t>(bytes[pos + 16]);
        pos += 40;
    }
    for (RawSample& s : ins->samples) {
        // Type bit 0x10 marks 16-bit data. Its length is counted in bytes, so frames are half of
        // it. For example, length 8 gives 4 frames and 8 bytes.
        const bool sixteen = (s.type & 0x10) != 0;
        const size_t frames = sixteen ? s.length / 2 : s.length;
        const size_t byteCount = sixteen ? frames * 2 : frames;
        if (!Has(bytes, pos, byteCount)) return Fail(reason, "truncated sample data");
        s.dataOffset = pos;
        s.values.resize(frames);
        if (sixteen) {
            // Data is stored as deltas. Each value adds to a running sum that wraps at the word
            // width, and the sum read as signed is the frame. For example, 8-bit bytes 0, 100, 56
            // sum to 0, 100, 156, which is 0, 100, -100.
            uint16_t sum = 0;
            for (size_t k = 0; k < frames; ++k) {
                sum = static_cast<uint16_t>(sum + GetU16(bytes, pos + 2 * k));
                s.values[k] = static_cast<int16_t>(sum);
            }
        } else {
            uint8_t sum = 0;
            for (size_t k = 0; k < frames; ++k) {
                sum = static_cast<uint8_t>(sum + bytes[pos + k]);
                s.values[k] = static_cast<int8_t>(sum);
            }
        }
        pos += byteCount;
    }
    return true;
}

}  // namespace

// xm is reset first so a failed read leaves no fields from an earlier call. The 336-byte check
// covers everything up to the end of the 256-byte order table at 80.
bool ReadXm(const std::vector<uint8_t>& bytes, RawXm* xm, std::string* reason) {
    *xm = RawXm{};
    if (!Has(bytes, 0, 336)) return Fail(reason, "shorter than a module header");
    if (Text(bytes, 0, 17) != "Extended Module: ") return Fail(reason, "no signature");
    xm->name = Text(bytes, 17, 20);
    xm->tracker = Text(bytes, 38, 20);
    xm->version = GetU16(bytes, 58);
    xm->headerSize = GetU32(bytes, 60);
    xm->songLength = GetU16(bytes, 64);
    xm->restartPosition = GetU16(bytes, 66);
    xm->channels = GetU16(bytes, 68);
    xm->patternCount = GetU16(bytes, 70);
    xm->instrumentCount = GetU16(bytes, 72);
    xm->flags = GetU16(bytes, 74);
    xm->speed = GetU16(bytes, 76);
    xm->bpm = GetU16(bytes, 78);
    // Orders are always read from offset 80, even with a shorter headerSize, which is why the
    // 336-byte check comes first.
    for (size_t i = 0; i < 256; ++i) xm->orders[i] = bytes[80 + i];
    if (xm->channels == 0 || xm->channels > 32) return Fail(reason, "channel count out of range");
    // headerSize counts from its own field at 60, so patterns begin at 60 + headerSize. The
    // minimum of 20 reaches offset 80.
    if (xm->headerSize < 20 || !Has(bytes, 60, xm->headerSize)) return Fail(reason, "bad header size");

    size_t pos = 60 + static_cast<size_t>(xm->headerSize);
    xm->patterns.resize(xm->patternCount);
    for (RawPattern& pattern : xm->patterns)
        if (!ReadPattern(bytes, pos, xm->channels, &pattern, reason)) return false;
    xm->instruments.resize(xm->instrumentCount);
    for (RawInstrument& instrument : xm->instruments)
        if (!ReadInstrument(bytes, pos, &instrument, reason)) return false;
    // Lets tests confirm that the reader consumed the whole image.
    xm->end = pos;
    return true;
}

}  // namespace xmt
