// Reads an XM image through the stream layer into the song records, and releases them again.
//
// A well-formed file is taken exactly as stored. Whatever else a file holds, the loader never reads or
// writes outside its buffers and never allocates more than the bytes present justify: every read must
// deliver all it asks for, every seek must land where asked, every count is checked against the bytes
// left before anything is allocated for it, and values the player cannot follow are refused or clamped.
#include "loader/loader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "loader/heap.h"
#include "loader/tracker_signs.h"

namespace {

constexpr char SIGNATURE[] = "Extended Module: ";
constexpr int32_t SIGNATURE_LENGTH = 17;
constexpr int32_t SONG_NAME_START = 17;
constexpr int32_t SONG_NAME_LENGTH = SONG_NAME_CHARS;
constexpr int32_t TRACKER_NAME_START = 38;
constexpr int32_t VERSION_START = 58;
constexpr int32_t HEADER_START = 60;
// Format 1.04 stores patterns, then each instrument with its sample data; 1.03 and 1.02 store the
// instruments' headers first, then the patterns, then all sample data; 1.02 also counts rows in a byte.
constexpr uint16_t CURRENT_VERSION = 0x0104;
constexpr uint16_t BYTE_ROWS_VERSION = 0x0102;
constexpr uint32_t HEADER_FIELDS_SIZE = 20;  // from the header size field to the default BPM
constexpr int32_t ORDER_TABLE_SIZE = 256;
constexpr int32_t MAX_CHANNELS = 32;
constexpr int32_t MAX_SONG_LENGTH = 256;
constexpr int32_t MAX_PATTERNS = 256;
constexpr int32_t MAX_ROWS = 256;
constexpr int32_t MAX_INSTRUMENTS = 128;
constexpr int32_t MAX_BPM = 32767;  // the default BPM is held in a signed 16-bit field
constexpr int32_t PATTERN_HEADER_SIZE = 9;
constexpr int32_t BYTE_ROWS_PATTERN_HEADER_SIZE = 8;
constexpr int32_t MISSING_PATTERN_ROWS = 64;  // also the rows of a pattern that says it has none
constexpr uint8_t ALL_CELL_FIELDS = 0x1F;      // a plain cell: note, instrument, volume, effect, parameter
constexpr uint32_t INSTRUMENT_COUNT_END = 29;   // instrument header bytes up to and including N
constexpr uint32_t INSTRUMENT_FIELDS_END = 241;  // instrument header bytes up to and including fadeout
constexpr int32_t INSTRUMENT_FIELDS_SIZE = 212;  // from the sample header size field to fadeout
constexpr int32_t INSTRUMENT_NAME_SIZE = INSTRUMENT_NAME_CHARS;
constexpr int32_t INSTRUMENT_TYPE_SIZE = 1;
constexpr int32_t SAMPLE_HEADER_SIZE = 40;
constexpr int32_t SAMPLE_FIELDS_SIZE = 18;  // up to the reserved byte, which marks ADPCM data; the name follows
static_assert(SAMPLE_HEADER_SIZE - SAMPLE_FIELDS_SIZE == SAMPLE_NAME_CHARS);
constexpr int32_t SAMPLE_RESERVED_BYTE = 17;
constexpr uint8_t ADPCM_MARK = 0xAD;
constexpr int32_t ADPCM_TABLE_SIZE = 16;    // signed steps, one per 4-bit code
constexpr uint8_t ADPCM_BITS = 4;
// A header size beyond what the stream layer can address is damage, not a file cut short.
constexpr uint32_t MAX_HEADER_SIZE = INT32_MAX;
constexpr int32_t SAMPLE_HEADROOM_BYTES = 16;
// Zero frames in front of the first one: a voice that ends a stretch a hair before frame 0 (a loop
// starting at 0) interpolates from the frame before it, which must be inside the buffer.
constexpr int32_t SAMPLE_LEAD_FRAMES = 8;
constexpr uint16_t ENVELOPE_MAX_VALUE = 64;
constexpr uint8_t MAX_VOLUME = 64;
constexpr uint8_t FILE_KEY_OFF = 97;
constexpr uint8_t KEY_OFF = 255;
constexpr uint8_t LAST_INSTRUMENT = 128;
constexpr uint8_t ENVELOPE_SUSTAIN = 2;
constexpr uint8_t ENVELOPE_LOOP = 4;

// The stream being read, its total size (measured once before anything else is read) and the position
// the loader has moved it to. Every tell must agree with that position, so a stream that loses bytes or
// lies about where it stands ends the load.
struct Source {
    Stream* stream;
    int64_t size;
    int64_t position;
    LoadError error;  // the first reason for refusing the file
    TrackerSigns signs;
    const LoadOptions* options;
    bool ended;  // the file ended inside the instruments; everything after loads without samples
    int32_t missingInstruments;  // instruments whose headers the file ends before or inside
    int32_t missingSamples;      // samples whose data the file ends before or inside
};

// The options the load follows. The classic player's size build (XMSOLO_CLASSIC_PLAYER_ONLY) loads as
// the classic program does and no other way, so its options are constants and the paths only the
// library's options take stay out of it.
const LoadOptions& OptionsOf(const Source* source) {
#ifdef XMSOLO_CLASSIC_PLAYER_ONLY
    (void)source;
    return CLASSIC_LOAD_OPTIONS;
#else
    return *source->options;
#endif
}

// Records why the load ends (the first reason found stays) and returns false for the caller to pass on.
bool Fail(Source* source, LoadError error) {
    if (source->error == LOAD_OK) source->error = error;
    return false;
}

uint16_t U16At(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

uint32_t U32At(const uint8_t* bytes) {
    return U16At(bytes) | (static_cast<uint32_t>(U16At(bytes + 2)) << 16);
}

bool ReadBytes(Source* source, void* buffer, int32_t count) {
    if (StreamRead(buffer, count, source->stream) != count)
        return Fail(source, source->position + count > source->size ? LOAD_TRUNCATED : LOAD_STREAM_FAILED);
    source->position += count;
    return true;
}

bool ReadU16(Source* source, uint16_t* value) {
    uint8_t bytes[2];
    if (!ReadBytes(source, bytes, 2)) return false;
    *value = U16At(bytes);
    return true;
}

bool ReadU32(Source* source, uint32_t* value) {
    uint8_t bytes[4];
    if (!ReadBytes(source, bytes, 4)) return false;
    *value = U32At(bytes);
    return true;
}

bool Fits(Source* source, uint64_t bytes) {
    return bytes <= static_cast<uint64_t>(source->size - source->position) || Fail(source, LOAD_TRUNCATED);
}

bool StreamIsAt(Source* source, int64_t position) {
    return StreamTell(source->stream) == position || Fail(source, LOAD_STREAM_FAILED);
}

bool SeekTo(Source* source, int64_t target) {
    if (target < 0 || target > source->size) return Fail(source, LOAD_TRUNCATED);
    StreamSeek(source->stream, static_cast<int32_t>(target), 0);
    source->position = target;
    return StreamIsAt(source, target);
}

bool Skip(Source* source, int32_t count) {
    const int64_t target = source->position + count;
    if (target > source->size) return Fail(source, LOAD_TRUNCATED);
    StreamSeek(source->stream, count, 1);
    source->position = target;
    return StreamIsAt(source, target);
}

// The end as the stream reports it, confirmed by seeking there from the start.
bool MeasureStream(Source* source) {
    StreamSeek(source->stream, 0, 2);
    const int32_t end = StreamTell(source->stream);
    if (end < 0) return Fail(source, LOAD_STREAM_FAILED);
    source->size = end;
    return SeekTo(source, end);
}

// Null when the size does not fit in memory at all.
void* AllocZero(Source* source, uint64_t bytes) {
    void* block = bytes > SIZE_MAX ? nullptr : HeapAllocZero(static_cast<size_t>(bytes));
    if (block == nullptr) Fail(source, LOAD_NO_MEMORY);
    return block;
}

// The names, and which tracker saved the file, are only for the library to report; the classic
// player's size build (XMSOLO_CLASSIC_PLAYER_ONLY) reads past them and keeps neither.
#ifdef XMSOLO_CLASSIC_PLAYER_ONLY
constexpr bool KEEPS_NAMES = false;
#else
constexpr bool KEEPS_NAMES = true;
#endif

// Stored names are padded with spaces or zeros; kept without the padding, always terminated.
void CopyName(char* dest, const uint8_t* stored, int32_t length) {
    if (!KEEPS_NAMES) return;
    std::memcpy(dest, stored, static_cast<size_t>(length));
    dest[length] = '\0';
    for (int32_t k = length - 1; k >= 0 && (dest[k] == ' ' || dest[k] == '\0'); --k) dest[k] = '\0';
}

bool ReadHeader(Source* source, Module* module, uint32_t* headerSize, uint16_t* filePatterns) {
    uint8_t fields[HEADER_FIELDS_SIZE];
    uint8_t name[SONG_NAME_LENGTH];
    if (!SeekTo(source, SONG_NAME_START) || !ReadBytes(source, name, SONG_NAME_LENGTH)) return false;
    CopyName(module->name, name, SONG_NAME_LENGTH);
    source->signs.zeroInSongName = std::memchr(name, 0, SONG_NAME_LENGTH) != nullptr;
    uint8_t tracker[TRACKER_NAME_CHARS];
    if (!SeekTo(source, TRACKER_NAME_START) || !ReadBytes(source, tracker, TRACKER_NAME_CHARS)) return false;
    CopyName(module->tracker, tracker, TRACKER_NAME_CHARS);
    if (!SeekTo(source, HEADER_START) || !ReadBytes(source, fields, HEADER_FIELDS_SIZE) ||
        !ReadBytes(source, module->orderTable, ORDER_TABLE_SIZE))
        return false;
    *headerSize = U32At(fields);
    const uint16_t songLength = U16At(fields + 4);
    const uint16_t restartPosition = U16At(fields + 6);
    const uint16_t channelCount = U16At(fields + 8);
    *filePatterns = U16At(fields + 10);
    const uint16_t instrumentCount = U16At(fields + 12);
    const uint16_t defaultBpm = U16At(fields + 18);

    // Sizes the records cannot hold, and a tempo that gives no tick length, are refused; pattern data that
    // would start inside these fields would be read from the header itself.
    if (songLength == 0 || songLength > MAX_SONG_LENGTH) return Fail(source, LOAD_UNSUPPORTED_SONG_LENGTH);
    if (channelCount == 0 || channelCount > MAX_CHANNELS) return Fail(source, LOAD_UNSUPPORTED_CHANNELS);
    if (*filePatterns > MAX_PATTERNS) return Fail(source, LOAD_UNSUPPORTED_PATTERNS);
    if (instrumentCount > MAX_INSTRUMENTS) return Fail(source, LOAD_UNSUPPORTED_INSTRUMENTS);
    if (defaultBpm == 0 || defaultBpm > MAX_BPM) return Fail(source, LOAD_UNSUPPORTED_TEMPO);
    if (*headerSize < HEADER_FIELDS_SIZE) return Fail(source, LOAD_DAMAGED);

    module->songLength = static_cast<int16_t>(songLength);
    // A restart position outside the song restarts it from the top.
    module->restartPosition = static_cast<int16_t>(restartPosition < songLength ? restartPosition : 0);
    module->channelCount = static_cast<int16_t>(channelCount);
    module->instrumentCount = static_cast<int16_t>(instrumentCount);
    module->flags = U16At(fields + 14);
    module->defaultSpeed = static_cast<int16_t>(U16At(fields + 16));
    module->defaultBpm = static_cast<int16_t>(defaultBpm);
    return true;
}

void DecodeCellFields(const uint8_t fields[5], NoteCell* cell) {
    cell->note = fields[0];
    cell->instrument = fields[1];
    cell->volume = fields[2];
    cell->effect = fields[3];
    cell->param = fields[4];
    // Notes past key-off name no pitch the player knows, so they count as no note.
    if (cell->note == FILE_KEY_OFF)
        cell->note = KEY_OFF;
    else if (cell->note > FILE_KEY_OFF && cell->note < KEY_OFF)
        cell->note = 0;
    if (cell->instrument > LAST_INSTRUMENT) cell->instrument = 0;
}

bool ReadCell(Source* source, NoteCell* cell) {
    uint8_t first;
    if (!ReadBytes(source, &first, 1)) return false;
    uint8_t fields[5] = {};
    if (first & 0x80) {
        uint8_t present[5];
        int32_t count = 0;
        for (int bit = 0; bit < 5; ++bit)
            if (first & (1 << bit)) ++count;
        if (count > 0 && !ReadBytes(source, present, count)) return false;
        int32_t next = 0;
        for (int bit = 0; bit < 5; ++bit)
            if (first & (1 << bit)) fields[bit] = present[next++];
    } else {
        fields[0] = first;
        if (!ReadBytes(source, fields + 1, 4)) return false;
    }
    DecodeCellFields(fields, cell);
    return true;
}

int32_t PatternHeaderSize(uint16_t version) {
    return version <= BYTE_ROWS_VERSION ? BYTE_ROWS_PATTERN_HEADER_SIZE : PATTERN_HEADER_SIZE;
}

// The rows a pattern header gives; a row-count byte holds one less than the rows.
uint16_t StoredRows(const uint8_t* header, uint16_t version) {
    return version <= BYTE_ROWS_VERSION ? static_cast<uint16_t>(header[5] + 1) : U16At(header + 5);
}

// Cells from packed data held in memory: a cell the data ends inside keeps the fields present, and cells
// after the data are empty.
void DecodeCells(const uint8_t* data, uint32_t size, NoteCell* cells, uint64_t cellCount) {
    uint32_t at = 0;
    for (uint64_t i = 0; i < cellCount && at < size; ++i) {
        const uint8_t first = data[at++];
        uint8_t fields[5] = {};
        const uint8_t present = (first & 0x80) ? first : ALL_CELL_FIELDS;
        int bit = 0;
        if (!(first & 0x80)) {
            fields[0] = first;
            bit = 1;
        }
        for (; bit < 5; ++bit)
            if ((present & (1 << bit)) && at < size) fields[bit] = data[at++];
        DecodeCellFields(fields, &cells[i]);
    }
}

// A pattern as its sizes lay it out: the header takes the bytes its length field says (at least its
// fields), the packed data the bytes its size says, whatever the cells use of them.
bool ReadSizedPattern(Source* source, int32_t channelCount, uint16_t version, Pattern* pattern) {
    const int64_t start = source->position;
    uint8_t header[PATTERN_HEADER_SIZE];
    const int32_t fieldsSize = PatternHeaderSize(version);
    if (!ReadBytes(source, header, fieldsSize)) return false;
    uint16_t rows = StoredRows(header, version);
    if (rows == 0) rows = MISSING_PATTERN_ROWS;
    if (rows > MAX_ROWS) return Fail(source, LOAD_UNSUPPORTED_ROWS);
    const uint16_t packedSize = U16At(header + fieldsSize - 2);
    const uint32_t headerLength = U32At(header);
    if (headerLength > static_cast<uint32_t>(fieldsSize) && !SeekTo(source, start + headerLength)) return false;
    const uint64_t cellCount = uint64_t{rows} * static_cast<uint64_t>(channelCount);
    pattern->rows = rows;
    pattern->cells = static_cast<NoteCell*>(AllocZero(source, cellCount * sizeof(NoteCell)));
    if (pattern->cells == nullptr) return false;
    if (packedSize == 0) return true;
    if (!Fits(source, packedSize)) return false;
    auto* data = static_cast<uint8_t*>(AllocZero(source, packedSize));
    if (data == nullptr) return false;
    const bool read = ReadBytes(source, data, packedSize);
    if (read) DecodeCells(data, packedSize, pattern->cells, cellCount);
    HeapRelease(data);
    return read;
}

bool ReadPattern(Source* source, int32_t channelCount, uint16_t version, Pattern* pattern) {
    if (OptionsOf(source).followPatternSizes) return ReadSizedPattern(source, channelCount, version, pattern);
    uint8_t header[PATTERN_HEADER_SIZE];
    const int32_t headerSize = PatternHeaderSize(version);
    if (!ReadBytes(source, header, headerSize)) return false;
    const uint16_t rows = StoredRows(header, version);
    const uint16_t packedSize = U16At(header + headerSize - 2);
    if (rows == 0 || rows > MAX_ROWS) return Fail(source, LOAD_UNSUPPORTED_ROWS);
    const uint64_t cellCount = uint64_t{rows} * static_cast<uint64_t>(channelCount);
    // Every stored cell takes at least one byte.
    if (packedSize != 0 && !Fits(source, cellCount)) return false;
    pattern->rows = rows;
    pattern->cells = static_cast<NoteCell*>(AllocZero(source, cellCount * sizeof(NoteCell)));
    if (pattern->cells == nullptr) return false;
    if (packedSize == 0) return true;
    for (uint64_t i = 0; i < cellCount; ++i)
        if (!ReadCell(source, &pattern->cells[i])) return false;
    return true;
}

bool ReadPatterns(Source* source, Module* module, uint16_t filePatterns, uint16_t version) {
    int32_t used = 0;
    for (int32_t i = 0; i < module->songLength; ++i)
        if (module->orderTable[i] >= used) used = module->orderTable[i] + 1;
    module->usedPatternCount = used;
    module->patternCount = filePatterns > used ? filePatterns : used;
    if (!Fits(source, uint64_t{filePatterns} * static_cast<uint64_t>(PatternHeaderSize(version)))) return false;
    module->patterns = static_cast<Pattern*>(AllocZero(source, uint64_t{sizeof(Pattern)} * module->patternCount));
    if (module->patterns == nullptr) return false;

    for (int32_t p = 0; p < filePatterns; ++p)
        if (!ReadPattern(source, module->channelCount, version, &module->patterns[p])) return false;
    // Patterns the order list names but the file lacks are empty.
    for (int32_t p = filePatterns; p < used; ++p) {
        Pattern* pattern = &module->patterns[p];
        pattern->rows = MISSING_PATTERN_ROWS;
        pattern->cells = static_cast<NoteCell*>(
            AllocZero(source, uint64_t{sizeof(NoteCell)} * MISSING_PATTERN_ROWS * static_cast<uint64_t>(module->channelCount)));
        if (pattern->cells == nullptr) return false;
    }
    return true;
}

void ReadEnvelopePoints(const uint8_t* bytes, EnvelopePoint* points) {
    for (int32_t k = 0; k < ENVELOPE_LOADED_POINTS; ++k) {
        points[k].tick = U16At(bytes + 4 * k);
        points[k].value = U16At(bytes + 4 * k + 2);
    }
}

// Keeps an envelope within what the envelope stepper can follow: at most 12 points, values 0..64, ticks
// that never go back (a point behind its predecessor would never be reached while the value kept
// moving), and sustain and loop points among the envelope's points. Values of a well-formed envelope
// are left as stored.
void SanitizeEnvelope(EnvelopePoint* points, uint8_t* pointCount, uint8_t sustainPoint, uint8_t loopStart,
                      uint8_t loopEnd, uint8_t* flags) {
    if (*pointCount > ENVELOPE_LOADED_POINTS) *pointCount = ENVELOPE_LOADED_POINTS;
    const uint8_t count = *pointCount;
    for (int32_t k = 0; k < count; ++k) {
        if (points[k].value > ENVELOPE_MAX_VALUE) points[k].value = ENVELOPE_MAX_VALUE;
        if (k > 0 && points[k].tick < points[k - 1].tick) points[k].tick = points[k - 1].tick;
    }
    if (count < 2) {
        *flags = 0;
        return;
    }
    if (sustainPoint >= count) *flags &= static_cast<uint8_t>(~ENVELOPE_SUSTAIN);
    if (loopStart >= count || loopEnd >= count || loopEnd < loopStart)
        *flags &= static_cast<uint8_t>(~ENVELOPE_LOOP);
}

void DecodeInstrumentFields(const uint8_t* fields, Instrument* ins) {
    // fields starts at the (unused) sample header size, instrument byte 29.
    std::memcpy(ins->noteSampleMap, fields + 4, sizeof(ins->noteSampleMap));
    ReadEnvelopePoints(fields + 100, ins->volumeEnvelope);
    ReadEnvelopePoints(fields + 148, ins->panEnvelope);
    const uint8_t* tail = fields + 196;
    ins->volumePointCount = tail[0];
    ins->panPointCount = tail[1];
    ins->volumeSustainPoint = tail[2];
    ins->volumeLoopStart = tail[3];
    ins->volumeLoopEnd = tail[4];
    ins->panSustainPoint = tail[5];
    ins->panLoopStart = tail[6];
    ins->panLoopEnd = tail[7];
    ins->volumeEnvelopeFlags = tail[8];
    ins->panEnvelopeFlags = tail[9];
    ins->autoVibratoType = tail[10];
    ins->autoVibratoSweep = tail[11];
    ins->autoVibratoDepth = tail[12];
    ins->autoVibratoRate = tail[13];
    ins->fadeout = static_cast<uint16_t>(U16At(tail + 14) * 2);
    SanitizeEnvelope(ins->volumeEnvelope, &ins->volumePointCount, ins->volumeSustainPoint, ins->volumeLoopStart,
                     ins->volumeLoopEnd, &ins->volumeEnvelopeFlags);
    SanitizeEnvelope(ins->panEnvelope, &ins->panPointCount, ins->panSustainPoint, ins->panLoopStart,
                     ins->panLoopEnd, &ins->panEnvelopeFlags);
}

// A loop must lie inside the sample: one that starts past its end is dropped, one that runs past its
// end is cut there, so the guard frame stays within the sample's headroom.
void FitLoop(Sample* sample) {
    if (sample->loopMode == LOOP_NONE) {
        sample->loopStart = 0;
        sample->loopLength = sample->length;
    } else if (sample->loopStart >= sample->length) {
        sample->loopMode = LOOP_NONE;
        sample->loopStart = 0;
        sample->loopLength = sample->length;
    } else if (uint64_t{sample->loopStart} + sample->loopLength > sample->length) {
        sample->loopLength = sample->length - sample->loopStart;
    }
}

bool ReadSampleHeader(Source* source, Sample* sample) {
    uint8_t fields[SAMPLE_FIELDS_SIZE];
    if (!ReadBytes(source, fields, SAMPLE_FIELDS_SIZE)) return false;
    source->signs.sampleReserved |= fields[SAMPLE_RESERVED_BYTE];
    sample->length = U32At(fields);
    sample->loopStart = U32At(fields + 4);
    sample->loopLength = U32At(fields + 8);
    sample->defaultVolume = fields[12] > MAX_VOLUME ? MAX_VOLUME : fields[12];
    sample->finetune = static_cast<int8_t>(fields[13]);
    sample->loopMode = LOOP_NONE;
    sample->bits = 8;
    const uint8_t type = fields[14];
    if (type & 0x01) sample->loopMode = LOOP_FORWARD;
    if (type & 0x02) sample->loopMode = LOOP_PINGPONG;
    if (type & 0x10) sample->bits = 16;
    const bool adpcm = OptionsOf(source).decodeAdpcmSamples && sample->bits == 8 && fields[SAMPLE_RESERVED_BYTE] == ADPCM_MARK;
    if (sample->loopMode == LOOP_NONE) {
        sample->loopStart = 0;
        sample->loopLength = sample->length;
    }
    if (sample->bits == 16) {
        if (OptionsOf(source).passOddSampleByte) sample->padBytes = static_cast<uint8_t>(sample->length % 2);
        sample->length /= 2;
        sample->loopStart /= 2;
        sample->loopLength /= 2;
    }
    if (sample->loopLength == 0) {
        sample->loopStart = 0;
        sample->loopLength = sample->length;
        sample->loopMode = LOOP_NONE;
    }
    FitLoop(sample);
    // Compressed frames are counted as the frames they decode to.
    if (adpcm && sample->length > 0) sample->bits = ADPCM_BITS;
    sample->defaultPan = fields[15];
    sample->relativeNote = static_cast<int8_t>(fields[16]);
    uint8_t name[SAMPLE_HEADER_SIZE - SAMPLE_FIELDS_SIZE];
    if (!ReadBytes(source, name, SAMPLE_HEADER_SIZE - SAMPLE_FIELDS_SIZE)) return false;
    CopyName(sample->name, name, SAMPLE_NAME_CHARS);
    return true;
}

void WriteGuardFrame(Sample* sample) {
    const uint32_t end = sample->loopStart + sample->loopLength;
    if (sample->loopMode == LOOP_PINGPONG)
        sample->data[end] = sample->data[end - 1];
    else if (sample->loopMode == LOOP_FORWARD)
        sample->data[end] = sample->data[sample->loopStart];
}

// The bytes a sample's frames take in the file.
uint64_t FrameBytes(const Sample* sample) {
    if (sample->bits == ADPCM_BITS) return ADPCM_TABLE_SIZE + (uint64_t{sample->length} + 1) / 2;
    return uint64_t{sample->bits} * sample->length / 8;
}

// The bytes the sample takes in the file, its frames and what is stored after them.
uint64_t StoredBytes(const Sample* sample) { return FrameBytes(sample) + sample->padBytes; }

// A sample whose frames the file does not hold at all is silent.
void DropSampleData(Sample* sample) {
    if (sample->bits == ADPCM_BITS) sample->bits = 8;
    sample->length = 0;
    sample->loopMode = LOOP_NONE;
    sample->loopStart = 0;
    sample->loopLength = 0;
}

// The file ends inside this sample's data: it keeps the whole frames there are, with its loop cut to
// fit, and the samples after it have none.
void CutSampleData(Source* source, Sample* sample) {
    const uint64_t left = static_cast<uint64_t>(source->size - source->position);
    uint64_t frames = 0;
    if (sample->bits == ADPCM_BITS)
        frames = left < ADPCM_TABLE_SIZE ? 0 : 2 * (left - ADPCM_TABLE_SIZE);
    else
        frames = left * 8 / sample->bits;
    if (frames < sample->length) sample->length = static_cast<uint32_t>(frames);
    sample->padBytes = 0;  // nothing follows it to be passed over
    FitLoop(sample);
    source->ended = true;
}

// 4-bit codes, low nibble first, each adding its table step to the running 8-bit value.
void DecodeAdpcm(const uint8_t* stored, Sample* sample) {
    const uint8_t* codes = stored + ADPCM_TABLE_SIZE;
    uint8_t value = 0;
    for (uint32_t k = 0; k < sample->length; ++k) {
        const uint8_t code = (k & 1) ? codes[k / 2] >> 4 : codes[k / 2] & 0x0F;
        value = static_cast<uint8_t>(value + stored[code]);
        sample->data[k] = static_cast<int16_t>(static_cast<int8_t>(value) * 256);
    }
}

// Compressed data arrives in a block of its own and decodes into the sample; a callback supplies the
// decoded 8-bit frames in that block instead.
bool LoadAdpcmData(Source* source, SampleLoadCallback callback, Sample* sample, int32_t instrumentIndex,
                   int32_t slot) {
    const uint64_t storedBytes = StoredBytes(sample);
    const uint64_t spareBytes = storedBytes > sample->length ? storedBytes : sample->length;
    auto* spare = static_cast<uint8_t*>(AllocZero(source, spareBytes));
    if (spare == nullptr) return false;
    const auto count = static_cast<int32_t>(storedBytes);  // Fits() keeps it within the stream's size
    bool delivered;
    if (callback != nullptr) {
        callback(spare, static_cast<int32_t>(sample->length), 8, instrumentIndex, slot);
        delivered = Skip(source, count);
        for (uint32_t k = 0; delivered && k < sample->length; ++k)
            sample->data[k] = static_cast<int16_t>(static_cast<int8_t>(spare[k]) * 256);
    } else {
        delivered = ReadBytes(source, spare, count);
        if (delivered) DecodeAdpcm(spare, sample);
    }
    HeapRelease(spare);
    sample->bits = 16;
    return delivered;
}

bool LoadSampleData(Source* source, SampleLoadCallback callback, Sample* sample, int32_t instrumentIndex,
                    int32_t slot) {
    if (sample->length == 0 && sample->padBytes == 0) return true;
    if (source->ended) {
        DropSampleData(sample);
        source->missingSamples += 1;
        return true;
    }
    if (OptionsOf(source).keepCutShortInstruments && StoredBytes(sample) > static_cast<uint64_t>(source->size - source->position)) {
        CutSampleData(source, sample);
        source->missingSamples += 1;
        if (sample->length == 0) {
            DropSampleData(sample);
            return true;
        }
    }
    // A 16-bit sample stored in one byte has no frame to load.
    if (sample->length == 0) return Skip(source, sample->padBytes);
    const uint64_t byteCount = StoredBytes(sample);
    if (!Fits(source, byteCount)) return false;
    const uint64_t bufferBytes = 2 * uint64_t{sample->length} + SAMPLE_HEADROOM_BYTES;
    auto* buffer = static_cast<int16_t*>(AllocZero(source, bufferBytes + 2 * SAMPLE_LEAD_FRAMES));
    if (buffer == nullptr) return false;
    sample->data = buffer + SAMPLE_LEAD_FRAMES;
    if (sample->bits == ADPCM_BITS) {
        if (!LoadAdpcmData(source, callback, sample, instrumentIndex, slot)) return false;
        WriteGuardFrame(sample);
        return true;
    }
    const bool eightBit = sample->bits == 8;
    // Stored 8-bit frames arrive in the second half of the sample's own buffer and widen from the front:
    // frame k goes to bytes 2k and 2k + 1, which lie at or before byte length + k, the one it came from,
    // so no byte is overwritten before it is read. A callback gets a cleared buffer of the full size.
    uint8_t* spare = nullptr;
    uint8_t* received = reinterpret_cast<uint8_t*>(sample->data);
    if (eightBit && callback != nullptr) {
        received = spare = static_cast<uint8_t*>(AllocZero(source, bufferBytes));
        if (spare == nullptr) return false;
    } else if (eightBit) {
        received += sample->length;
    }

    // Fits() keeps both within the stream's size. The buffer and a callback get the whole frames only.
    const auto count = static_cast<int32_t>(FrameBytes(sample));
    const auto storedCount = static_cast<int32_t>(byteCount);
    bool delivered;
    if (callback != nullptr) {
        callback(received, count, sample->bits, instrumentIndex, slot);
        delivered = Skip(source, storedCount);
    } else {
        delivered = ReadBytes(source, received, count) && (storedCount == count || Skip(source, storedCount - count));
    }
    if (!delivered) {
        HeapRelease(spare);
        return false;
    }
    // Stored samples hold the differences between frames; a callback supplies the frames themselves.
    const bool deltas = callback == nullptr;
    if (eightBit) {
        // Summing bytes modulo 256 and widening gives what widening and summing modulo 65536 gives.
        uint8_t sum = 0;
        for (uint32_t k = 0; k < sample->length; ++k) {
            const uint8_t value = received[k];
            sum = deltas ? static_cast<uint8_t>(sum + value) : value;
            sample->data[k] = static_cast<int16_t>(static_cast<int8_t>(sum) * 256);
        }
        sample->bits = 16;
    } else {
        uint16_t sum = 0;
        for (uint32_t k = 0; k < sample->length; ++k) {
            const uint16_t value = U16At(received + 2 * uint64_t{k});
            sum = deltas ? static_cast<uint16_t>(sum + value) : value;
            sample->data[k] = static_cast<int16_t>(sum);
        }
    }
    HeapRelease(spare);
    WriteGuardFrame(sample);
    return true;
}

void ClearSampleSlots(Instrument* ins) {
    ins->sampleCount = 0;
    for (Sample*& slot : ins->samples) slot = &emptySample;
}

// The file ended inside the instruments, and the load keeps what is there: this instrument and every
// later one have no samples.
bool EndInstruments(Source* source, Instrument* ins) {
    source->ended = true;
    source->missingInstruments += 1;
    ClearSampleSlots(ins);
    return true;
}

// The file ends before this instrument's sample count: only the name, as far as it goes, is kept.
bool ReadCutInstrumentStart(Source* source, Instrument* ins) {
    uint8_t start[INSTRUMENT_COUNT_END] = {};
    if (!ReadBytes(source, start, static_cast<int32_t>(source->size - source->position))) return false;
    CopyName(ins->name, start + 4, INSTRUMENT_NAME_SIZE);
    return EndInstruments(source, ins);
}

// The instrument's header and its sample headers, leaving the stream at its sample data.
bool ReadInstrumentHeaders(Source* source, Module* module, int32_t index) {
    Instrument* ins = &module->instruments[index];
    const bool keepCut = OptionsOf(source).keepCutShortInstruments;
    if (source->ended) {
        ClearSampleSlots(ins);
        source->missingInstruments += 1;
        return true;
    }
    // The instrument starts where the stream stands, which it must confirm.
    const int64_t start = source->position;
    if (!StreamIsAt(source, start)) return false;
    if (keepCut && source->size - start < INSTRUMENT_COUNT_END) return ReadCutInstrumentStart(source, ins);
    uint32_t headerSize;
    uint16_t sampleCount;
    uint8_t name[INSTRUMENT_NAME_SIZE];
    if (!ReadU32(source, &headerSize) || !ReadBytes(source, name, INSTRUMENT_NAME_SIZE) ||
        !Skip(source, INSTRUMENT_TYPE_SIZE) || !ReadU16(source, &sampleCount))
        return false;
    CopyName(ins->name, name, INSTRUMENT_NAME_SIZE);
    if (sampleCount > OptionsOf(source).maxSamplesPerInstrument) return Fail(source, LOAD_UNSUPPORTED_SAMPLES);
    if (keepCut && headerSize > MAX_HEADER_SIZE) return Fail(source, LOAD_DAMAGED);
    ins->sampleCount = sampleCount;
    const int64_t headerEnd = start + headerSize;

    // A header size smaller than the bytes already read would send the reading backwards.
    if (sampleCount == 0) {
        for (Sample*& slot : ins->samples) slot = &emptySample;
        if (headerSize < INSTRUMENT_COUNT_END) return Fail(source, LOAD_DAMAGED);
        if (keepCut && headerEnd > source->size) return EndInstruments(source, ins);
        if (headerSize == FULL_INSTRUMENT_HEADER_SIZE) {
            uint32_t sampleHeaderSize;
            if (!ReadU32(source, &sampleHeaderSize)) return false;
            source->signs.bareEmptyInstrument |= sampleHeaderSize == 0;
        }
        return SeekTo(source, headerEnd);
    }
    if (headerSize < INSTRUMENT_FIELDS_END) return Fail(source, LOAD_DAMAGED);
    if (keepCut && headerEnd + int64_t{sampleCount} * SAMPLE_HEADER_SIZE > source->size)
        return EndInstruments(source, ins);
    uint8_t fields[INSTRUMENT_FIELDS_SIZE];
    if (!ReadBytes(source, fields, INSTRUMENT_FIELDS_SIZE)) return false;
    DecodeInstrumentFields(fields, ins);
    if (!SeekTo(source, headerEnd)) return false;

    if (!Fits(source, uint64_t{sampleCount} * SAMPLE_HEADER_SIZE)) return false;
    for (int32_t j = 0; j < sampleCount; ++j) {
        ins->samples[j] = static_cast<Sample*>(AllocZero(source, sizeof(Sample)));
        if (ins->samples[j] == nullptr || !ReadSampleHeader(source, ins->samples[j])) return false;
    }
    for (int32_t j = sampleCount; j < MAX_SAMPLES_PER_INSTRUMENT; ++j) ins->samples[j] = &emptySample;
    return true;
}

bool LoadInstrumentSamples(Source* source, Module* module, int32_t index) {
    const Instrument* ins = &module->instruments[index];
    for (int32_t j = 0; j < ins->sampleCount; ++j)
        if (!LoadSampleData(source, module->sampleLoadCallback, ins->samples[j], index, j)) return false;
    return true;
}

bool AllocateInstruments(Source* source, Module* module) {
    // The smallest instrument is its 29 bytes up to the sample count, unless the file may end early.
    const uint64_t smallest = OptionsOf(source).keepCutShortInstruments ? 0 : INSTRUMENT_COUNT_END;
    if (!Fits(source, smallest * static_cast<uint64_t>(module->instrumentCount))) return false;
    module->instruments =
        static_cast<Instrument*>(AllocZero(source, uint64_t{sizeof(Instrument)} * static_cast<uint64_t>(module->instrumentCount)));
    return module->instruments != nullptr;
}

// Format 1.04: each instrument's headers, then its sample data.
bool ReadInstruments(Source* source, Module* module) {
    if (!AllocateInstruments(source, module)) return false;
    for (int32_t i = 0; i < module->instrumentCount; ++i)
        if (!ReadInstrumentHeaders(source, module, i) || !LoadInstrumentSamples(source, module, i)) return false;
    return true;
}

// Formats 1.02 and 1.03: every instrument's headers, the patterns, then all sample data. The file must
// hold the patterns whole, so it may end only inside the sample data.
bool ReadOlderLayout(Source* source, Module* module, uint16_t filePatterns, uint16_t version) {
    if (!AllocateInstruments(source, module)) return false;
    for (int32_t i = 0; i < module->instrumentCount; ++i)
        if (!ReadInstrumentHeaders(source, module, i)) return false;
    if (source->ended) return Fail(source, LOAD_TRUNCATED);
    if (!ReadPatterns(source, module, filePatterns, version)) return false;
    for (int32_t i = 0; i < module->instrumentCount; ++i)
        if (!LoadInstrumentSamples(source, module, i)) return false;
    return true;
}

bool ParseSource(Source* source, Module* module) {
    if (!MeasureStream(source) || !SeekTo(source, 0)) return false;
    // A file shorter than the signature is an XM file cut short only when what it has matches.
    char signature[SIGNATURE_LENGTH];
    const auto present = static_cast<int32_t>(source->size < SIGNATURE_LENGTH ? source->size : SIGNATURE_LENGTH);
    if (!ReadBytes(source, signature, present)) return false;
    if (present == 0 || std::memcmp(signature, SIGNATURE, static_cast<size_t>(present)) != 0)
        return Fail(source, LOAD_NOT_XM);
    if (present < SIGNATURE_LENGTH) return Fail(source, LOAD_TRUNCATED);

    module->defaultGlobalVolume = 64;
    uint32_t headerSize;
    uint16_t filePatterns;
    if (!ReadHeader(source, module, &headerSize, &filePatterns)) return false;
    uint16_t version = CURRENT_VERSION;
    if (OptionsOf(source).readOlderVersions && (!SeekTo(source, VERSION_START) || !ReadU16(source, &version)))
        return false;
    if (!SeekTo(source, HEADER_START + int64_t{headerSize})) return false;
    if (version < CURRENT_VERSION) {
        if (!ReadOlderLayout(source, module, filePatterns, version)) return false;
    } else if (!ReadPatterns(source, module, filePatterns, CURRENT_VERSION) || !ReadInstruments(source, module)) {
        return false;
    }
    // What follows the last sample only tells which tracker saved the file.
    uint8_t chunk[CHUNK_ID_SIZE];
    if (!source->ended && source->size - source->position >= CHUNK_ID_SIZE) {
        if (!ReadBytes(source, chunk, CHUNK_ID_SIZE)) return false;
        if (KEEPS_NAMES) source->signs.extensionChunk = IsExtensionChunk(chunk);
    }
    if (KEEPS_NAMES) module->originalTracker = SavedByOriginalTracker(module->tracker, source->signs);
    module->missingInstruments = source->missingInstruments;
    module->missingSamples = source->missingSamples;
    return true;
}

}  // namespace

Module* LoadModule(const StreamCallbacks* callbacks, const void* name, SampleLoadCallback sampleLoadCallback,
                   const LoadOptions& options, LoadError* error) {
    LoadError ignored;
    if (error == nullptr) error = &ignored;
    *error = LOAD_OK;
    auto* module = static_cast<Module*>(HeapAllocZero(sizeof(Module)));
    if (module == nullptr) {
        *error = LOAD_NO_MEMORY;
        return nullptr;
    }
    Stream* stream = StreamOpen(callbacks, name);
    if (stream == nullptr) {
        HeapRelease(module);
        *error = LOAD_STREAM_FAILED;
        return nullptr;
    }
    module->sampleLoadCallback = sampleLoadCallback;
    *error = ParseModule(module, stream, options);
    StreamClose(stream);
    if (*error != LOAD_OK) {
        UnloadModule(module);
        return nullptr;
    }
    return module;
}

LoadError ParseModule(Module* module, Stream* stream, const LoadOptions& options) {
    if (module == nullptr || stream == nullptr) return LOAD_STREAM_FAILED;
    // The records hold no more samples per instrument than their slots.
    LoadOptions bounded = options;
    if (bounded.maxSamplesPerInstrument > MAX_SAMPLES_PER_INSTRUMENT) bounded.maxSamplesPerInstrument = MAX_SAMPLES_PER_INSTRUMENT;
    Source state{stream, 0, 0, LOAD_OK, {}, &bounded, false, 0, 0};
    Source* source = &state;
    if (ParseSource(source, module)) return LOAD_OK;
    // Every refusal names its reason; this only guards against a path that forgot to.
    return source->error != LOAD_OK ? source->error : LOAD_DAMAGED;
}
void UnloadModule(Module* module) {
    if (module == nullptr) return;
    if (module->instruments != nullptr) {        for (int32_t i = 0; i < module->instrumentCount; ++i) {
            const Instrument& ins = module->instruments[i];
            for (int32_t j = 0; j < ins.sampleCount; ++j) {
                if (ins.samples[j] == nullptr) continue;
                if (ins.samples[j]->data != nullptr) HeapRelease(ins.samples[j]->data - SAMPLE_LEAD_FRAMES);
                HeapRelease(ins.samples[j]);
            }
        }
        HeapRelease(module->instruments);
    }
    if (module->patterns != nullptr) {
        for (int32_t p = 0; p < module->patternCount; ++p) HeapRelease(module->patterns[p].cells);
        HeapRelease(module->patterns);
    }
    HeapRelease(module);
}
