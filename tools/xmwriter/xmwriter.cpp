#include "tools/xmwriter/xmwriter.h"

#include <algorithm>
#include <cstddef>

namespace xmw {

namespace {

constexpr uint32_t INSTRUMENT_HEADER_SIZE = 263;
constexpr size_t ORDER_TABLE_SIZE = 256;

void PutU8(std::vector<uint8_t>& out, uint32_t value) { out.push_back(static_cast<uint8_t>(value)); }

void PutU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

// Fixed-width text field: cut to width, padded with the pad byte.
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t width, uint8_t pad) {
    for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : pad);
}

void WriteHeader(std::vector<uint8_t>& out, const ModuleSpec& spec) {
    PutText(out, "Extended Module: ", 17, ' ');
    PutText(out, spec.name, 20, ' ');
    PutU8(out, 0x1A);
    PutText(out, spec.tracker, 20, ' ');
    PutU16(out, spec.version);

    // The header region is headerSize bytes from the size field on: the fields and the order table are
    // laid out in full and then cut or zero-padded to that size, so odd sizes make odd (but exact) files.
    std::vector<uint8_t> header;
    PutU32(header, spec.headerSize);
    PutU16(header, static_cast<uint32_t>(spec.orders.size()));
    PutU16(header, spec.restartPosition);
    PutU16(header, spec.channels);
    PutU16(header, static_cast<uint32_t>(spec.patterns.size()));
    PutU16(header, static_cast<uint32_t>(spec.instruments.size()));
    PutU16(header, spec.flags);
    PutU16(header, spec.speed);
    PutU16(header, spec.bpm);
    for (size_t i = 0; i < ORDER_TABLE_SIZE; ++i) PutU8(header, i < spec.orders.size() ? spec.orders[i] : 0);
    header.resize(spec.headerSize, 0);
    out.insert(out.end(), header.begin(), header.end());
}

// A cell in the packed form: a mask byte naming the fields that follow, or the five plain bytes when all
// fields are set (the plain form is one byte shorter then; it needs a note below 0x80 to be told apart).
void PackCell(std::vector<uint8_t>& out, const Cell& cell) {
    const uint8_t fields[5] = {cell.note, cell.instrument, cell.volume, cell.effect, cell.param};
    uint8_t mask = 0x80;
    for (int bit = 0; bit < 5; ++bit)
        if (fields[bit] != 0) mask |= static_cast<uint8_t>(1 << bit);
    if (mask == 0x9F && cell.note < 0x80) {
        out.insert(out.end(), fields, fields + 5);
        return;
    }
    out.push_back(mask);
    for (int bit = 0; bit < 5; ++bit)
        if (fields[bit] != 0) out.push_back(fields[bit]);
}

void PlainCell(std::vector<uint8_t>& out, const Cell& cell) {
    out.insert(out.end(), {cell.note, cell.instrument, cell.volume, cell.effect, cell.param});
}

// Format 1.02 counts a pattern's rows in one byte holding one less than the rows.
constexpr uint16_t BYTE_ROWS_VERSION = 0x0102;
// Before format 1.04 the instruments' headers come before the patterns and all sample data after them.
constexpr uint16_t SAMPLES_WITH_INSTRUMENTS_VERSION = 0x0104;

void WritePattern(std::vector<uint8_t>& out, const PatternSpec& pattern, int channels, uint16_t version) {
    std::vector<uint8_t> data;
    if (!pattern.noData) {
        const size_t cellCount = static_cast<size_t>(std::max(pattern.rows, 0)) * static_cast<size_t>(channels);
        const Cell empty{};
        for (size_t i = 0; i < cellCount; ++i) {
            const Cell& cell = i < pattern.cells.size() ? pattern.cells[i] : empty;
            if (pattern.packed)
                PackCell(data, cell);
            else
                PlainCell(data, cell);
        }
    }
    if (version <= BYTE_ROWS_VERSION) {
        PutU32(out, 8);
        PutU8(out, 0);
        PutU8(out, static_cast<uint32_t>(pattern.rows - 1));
    } else {
        PutU32(out, 9);
        PutU8(out, 0);
        PutU16(out, static_cast<uint32_t>(pattern.rows));
    }
    // The size field is 16 bits; a larger image (only possible with a row count beyond the format's) keeps
    // a non-zero size so that its cells are still read.
    PutU16(out, static_cast<uint32_t>(std::min<size_t>(data.size(), 0xFFFF)));
    out.insert(out.end(), data.begin(), data.end());
}

void WriteEnvelopePoints(std::vector<uint8_t>& out, const EnvelopeSpec& envelope) {
    for (size_t i = 0; i < 12; ++i) {
        const bool present = i < envelope.points.size();
        PutU16(out, present ? envelope.points[i].first : 0);
        PutU16(out, present ? envelope.points[i].second : 0);
    }
}

uint8_t PointCount(const EnvelopeSpec& envelope) {
    // The count says how many points were given, also beyond the twelve that fit, so that fixtures can
    // store an over-long count.
    return static_cast<uint8_t>(std::min<size_t>(envelope.points.size(), 255));
}

uint32_t BytesPerFrame(const SampleSpec& sample) { return sample.sixteenBit ? 2 : 1; }

uint32_t PadBytes(const SampleSpec& sample) { return sample.padByte ? 1 : 0; }

void WriteSampleHeader(std::vector<uint8_t>& out, const SampleSpec& sample) {
    const uint32_t scale = BytesPerFrame(sample);
    PutU32(out, static_cast<uint32_t>(sample.frames.size()) * scale + PadBytes(sample));
    PutU32(out, sample.loopStart * scale);
    PutU32(out, sample.loopLength * scale);
    PutU8(out, sample.volume);
    PutU8(out, static_cast<uint8_t>(sample.finetune));
    PutU8(out, static_cast<uint32_t>(sample.loop) | (sample.sixteenBit ? 0x10u : 0u));
    PutU8(out, sample.pan);
    PutU8(out, static_cast<uint8_t>(sample.relativeNote));
    PutU8(out, sample.reserved);
    PutText(out, sample.name, 22, 0);
}

// Sample data is stored as differences between neighbouring values, wrapping at the value width.
void WriteSampleData(std::vector<uint8_t>& out, const SampleSpec& sample) {
    uint16_t previous = 0;
    for (int16_t frame : sample.frames) {
        const uint16_t value = static_cast<uint16_t>(frame);
        const uint16_t delta = static_cast<uint16_t>(value - previous);
        previous = value;
        if (sample.sixteenBit)
            PutU16(out, delta);
        else
            PutU8(out, delta & 0xFF);
    }
    // A byte no frame uses, of a value that shows when it is read as one.
    constexpr uint8_t PAD_VALUE = 0x5A;
    for (uint32_t k = 0; k < PadBytes(sample); ++k) PutU8(out, PAD_VALUE);
}

void WriteInstrumentHeaders(std::vector<uint8_t>& out, const InstrumentSpec& instrument) {
    const size_t start = out.size();
    PutU32(out, INSTRUMENT_HEADER_SIZE);
    PutText(out, instrument.name, 22, 0);
    PutU8(out, 0);  // type
    PutU16(out, static_cast<uint32_t>(instrument.samples.size()));
    PutU32(out, instrument.sampleHeaderSize);
    out.insert(out.end(), instrument.noteSampleMap.begin(), instrument.noteSampleMap.end());
    WriteEnvelopePoints(out, instrument.volumeEnvelope);
    WriteEnvelopePoints(out, instrument.panEnvelope);
    PutU8(out, PointCount(instrument.volumeEnvelope));
    PutU8(out, PointCount(instrument.panEnvelope));
    PutU8(out, instrument.volumeEnvelope.sustain);
    PutU8(out, instrument.volumeEnvelope.loopStart);
    PutU8(out, instrument.volumeEnvelope.loopEnd);
    PutU8(out, instrument.panEnvelope.sustain);
    PutU8(out, instrument.panEnvelope.loopStart);
    PutU8(out, instrument.panEnvelope.loopEnd);
    PutU8(out, instrument.volumeEnvelope.flags);
    PutU8(out, instrument.panEnvelope.flags);
    PutU8(out, instrument.vibratoType);
    PutU8(out, instrument.vibratoSweep);
    PutU8(out, instrument.vibratoDepth);
    PutU8(out, instrument.vibratoRate);
    PutU16(out, instrument.fadeout);
    out.resize(start + INSTRUMENT_HEADER_SIZE, 0);  // reserved bytes

    for (const SampleSpec& sample : instrument.samples) WriteSampleHeader(out, sample);
}

void WriteInstrumentSamples(std::vector<uint8_t>& out, const InstrumentSpec& instrument) {
    for (const SampleSpec& sample : instrument.samples) WriteSampleData(out, sample);
}

}  // namespace

Cell& At(PatternSpec& pattern, int row, int channel, int channels) {
    const size_t index = static_cast<size_t>(row) * static_cast<size_t>(channels) + static_cast<size_t>(channel);
    const size_t wanted = std::max(static_cast<size_t>(std::max(pattern.rows, 0)) * channels, index + 1);
    if (pattern.cells.size() < wanted) pattern.cells.resize(wanted);
    return pattern.cells[index];
}

std::vector<uint8_t> WriteXm(const ModuleSpec& spec) {
    std::vector<uint8_t> out;
    WriteHeader(out, spec);
    if (spec.version < SAMPLES_WITH_INSTRUMENTS_VERSION) {
        for (const InstrumentSpec& instrument : spec.instruments) WriteInstrumentHeaders(out, instrument);
        for (const PatternSpec& pattern : spec.patterns) WritePattern(out, pattern, spec.channels, spec.version);
        for (const InstrumentSpec& instrument : spec.instruments) WriteInstrumentSamples(out, instrument);
        return out;
    }
    for (const PatternSpec& pattern : spec.patterns) WritePattern(out, pattern, spec.channels, spec.version);
    for (const InstrumentSpec& instrument : spec.instruments) {
        WriteInstrumentHeaders(out, instrument);
        WriteInstrumentSamples(out, instrument);
    }
    return out;
}

}  // namespace xmw
