/*
 * Compares a loaded Module with a RawXm read independently from the same file, recomputing for
 * each field the value the loader is expected to store. MatchesRawXm checks the header, the order
 * table and the patterns cell by cell, then each instrument, handing envelopes to CheckEnvelope
 * and samples to CheckSample. Differ writes the first mismatch into one shared stream. The stream
 * is emptied after each instrument, so a message carries only the failing instrument's prefix.
 */
#include "tests/support/raw_match.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace xmt {

namespace {

// Both values are widened to int64_t, so signed and unsigned types of any width compare by value.
// Returns true on a mismatch and appends the field name and both values to why.
template <typename A, typename B>
bool Differ(std::ostringstream& why, const char* what, A got, B want) {
    if (static_cast<int64_t>(got) == static_cast<int64_t>(want)) return false;
    why << what << ": loaded " << static_cast<int64_t>(got) << ", file says " << static_cast<int64_t>(want);
    return true;
}

// 97 (key-off) becomes 255, and 98..254 become 0. Notes 0..96 and 255 pass unchanged.
uint8_t ExpectedNote(uint8_t note) {
    if (note == 97) return 255;
    if (note > 97 && note < 255) return 0;
    return note;
}

bool CheckEnvelope(std::ostringstream& why, const EnvelopePoint* points, uint8_t count, uint8_t sustain,
                   uint8_t loopStart, uint8_t loopEnd, uint8_t flags, const RawEnvelope& raw) {
    // At most 12 points are kept from the file.
    const uint8_t wantCount = std::min<uint8_t>(raw.count, 12);
    uint8_t wantFlags = raw.flags;
    // With fewer than 2 points all flags clear. Otherwise bit 2 clears when the sustain index is
    // out of range, and bit 4 clears when a loop index is out of range or reversed. Example: with
    // 5 points and sustain 5, bit 2 is cleared.
    if (wantCount < 2) wantFlags = 0;
    if (wantCount >= 2 && raw.sustain >= wantCount) wantFlags &= ~2;
    if (wantCount >= 2 && (raw.loopStart >= wantCount || raw.loopEnd >= wantCount || raw.loopEnd < raw.loopStart))
        wantFlags &= ~4;
    // Only the flags are adjusted; the sustain and loop indices must still equal the file's.
    if (Differ(why, "point count", count, wantCount) || Differ(why, "flags", flags, wantFlags) ||
        Differ(why, "sustain", sustain, raw.sustain) || Differ(why, "loop start", loopStart, raw.loopStart) ||
        Differ(why, "loop end", loopEnd, raw.loopEnd))
        return false;
    uint16_t previousTick = 0;
    // Checks all 20 slots. Slots 12..19 must be zero, and points past the count but under 12 keep
    // the file's values unclamped.
    for (int k = 0; k < 20; ++k) {
        uint16_t tick = k < 12 ? raw.points[2 * k] : 0;
        uint16_t value = k < 12 ? raw.points[2 * k + 1] : 0;
        if (k < wantCount) {
            // Used points have values capped at 64 and ticks made non-decreasing: ticks 0, 10, 5
            // are expected as 0, 10, 10.
            value = std::min<uint16_t>(value, 64);
            if (k > 0) tick = std::max(tick, previousTick);
            previousTick = tick;
        }
        if (Differ(why, "point tick", points[k].tick, tick) || Differ(why, "point value", points[k].value, value)) {
            why << " (point " << k << ")";
            return false;
        }
    }
    return true;
}

bool CheckSample(std::ostringstream& why, const Sample* s, const RawSample& raw) {
    const bool sixteen = (raw.type & 0x10) != 0;
    // Bit 0x10 marks 16-bit data. Bit 2 selects ping-pong and wins over bit 1, which selects
    // forward.
    uint8_t mode = (raw.type & 2) ? LOOP_PINGPONG : (raw.type & 1) ? LOOP_FORWARD : LOOP_NONE;
    const uint32_t scale = sixteen ? 2 : 1;
    // The file gives sizes in bytes; for 16-bit data they are halved, so 1001 bytes become 500
    // frames.
    const uint32_t length = raw.length / scale;
    uint32_t loopStart = raw.loopStart / scale;
    uint32_t loopLength = raw.loopLength / scale;
    // An off, empty or out-of-range loop is turned off and the loop spans the whole sample.
    if (mode == LOOP_NONE || loopLength == 0 || loopStart >= length) {
        mode = LOOP_NONE;
        loopStart = 0;
        loopLength = length;
    } else if (uint64_t{loopStart} + loopLength > length) {
        loopLength = length - loopStart;
    }
    if (Differ(why, "length", s->length, length) || Differ(why, "loop start", s->loopStart, loopStart) ||
        Differ(why, "loop length", s->loopLength, loopLength) || Differ(why, "loop mode", s->loopMode, mode) ||
        Differ(why, "bits", s->bits, sixteen || length > 0 ? 16 : 8) || Differ(why, "volume", s->defaultVolume, std::min<uint8_t>(raw.volume, 64)) ||
        Differ(why, "finetune", s->finetune, raw.finetune) || Differ(why, "pan", s->defaultPan, raw.pan) ||
        Differ(why, "relative note", s->relativeNote, raw.relativeNote))
        return false;
    // An empty sample must have no data, and a non-empty one must have data.
    if (length == 0) return !Differ(why, "data present", s->data != nullptr, false);
    if (s->data == nullptr) return !Differ(why, "data present", false, true);
    // The file's values, then 8 zero frames; the guard frame behind the loop replaces one of them.
    std::vector<int32_t> want(length + 8, 0);
    // 8-bit values are multiplied by 256 into the 16-bit range: 1 becomes 256.
    for (uint32_t k = 0; k < length; ++k) want[k] = sixteen ? raw.values[k] : raw.values[k] * 256;
    const uint32_t end = loopStart + loopLength;
    // end is at most length, so want[end] falls inside the 8 trailing frames or on a data frame. A
    // forward loop repeats its first frame there, and ping-pong repeats its last.
    if (mode == LOOP_FORWARD) want[end] = want[loopStart];
    if (mode == LOOP_PINGPONG) want[end] = want[end - 1];
    // The 8 frames past the end are checked too.
    for (uint32_t k = 0; k < length + 8; ++k) {
        if (Differ(why, "frame", s->data[k], want[k])) {
            why << " (frame " << k << ")";
            return false;
        }
    }
    return true;
}

}  // namespace

::testing::AssertionResult MatchesRawXm(const Module* module, const RawXm& xm) {
    std::ostringstream why;
    if (module == nullptr) return ::testing::AssertionFailure() << "module is null";
    // A restart position at or past the song length is expected as 0. The global volume is always
    // expected to be 64.
    if (Differ(why, "song length", module->songLength, xm.songLength) ||
        Differ(why, "restart", module->restartPosition, xm.restartPosition < xm.songLength ? xm.restartPosition : 0) ||
        Differ(why, "channels", module->channelCount, xm.channels) ||
        Differ(why, "instruments", module->instrumentCount, xm.instrumentCount) ||
        Differ(why, "flags", module->flags, xm.flags) ||
        Differ(why, "speed", module->defaultSpeed, static_cast<int16_t>(xm.speed)) ||
        Differ(why, "bpm", module->defaultBpm, xm.bpm) ||
        Differ(why, "global volume", module->defaultGlobalVolume, 64))
        return ::testing::AssertionFailure() << why.str();
    int32_t used = 0;
    // used is one more than the highest pattern index in the song's orders. patternCount must be
    // at least that, and missing patterns are expected to have 64 rows (see rows below).
    for (int i = 0; i < xm.songLength; ++i) used = std::max<int32_t>(used, xm.orders[i] + 1);
    if (Differ(why, "used patterns", module->usedPatternCount, used) ||
        Differ(why, "patterns", module->patternCount, std::max<int32_t>(used, xm.patternCount)))
        return ::testing::AssertionFailure() << why.str();
    // All 256 entries are compared, including those past songLength.
    for (int i = 0; i < 256; ++i)
        if (Differ(why, "order", module->orderTable[i], xm.orders[i]))
            return ::testing::AssertionFailure() << why.str() << " (order " << i << ")";

    for (int32_t p = 0; p < module->patternCount; ++p) {
        const Pattern& pattern = module->patterns[p];
        const bool inFile = p < xm.patternCount;
        const int32_t rows = inFile ? xm.patterns[p].rows : 64;
        if (Differ(why, "rows", pattern.rows, rows)) return ::testing::AssertionFailure() << why.str() << " (pattern " << p << ")";
        for (int32_t c = 0; c < rows * xm.channels; ++c) {
            RawCell raw;
            // A pattern missing from the file, or one with no stored cells, is compared against a
            // default-constructed RawCell.
            if (inFile && !xm.patterns[p].cells.empty()) raw = xm.patterns[p].cells[c];
            const NoteCell& cell = pattern.cells[c];
            if (Differ(why, "note", cell.note, ExpectedNote(raw.note)) ||
                Differ(why, "instrument", cell.instrument, raw.instrument > 128 ? 0 : raw.instrument) ||
                Differ(why, "volume", cell.volume, raw.volume) || Differ(why, "effect", cell.effect, raw.effect) ||
                Differ(why, "param", cell.param, raw.param))
                return ::testing::AssertionFailure() << why.str() << " (pattern " << p << ", cell " << c << ")";
        }
    }

    for (int32_t i = 0; i < module->instrumentCount; ++i) {
        const Instrument& ins = module->instruments[i];
        const RawInstrument& raw = xm.instruments[i];
        // The prefix is written before the checks so that any failure message starts with it. It
        // is cleared at each continue and at the end of the loop.
        why << "instrument " << i << ": ";
        if (Differ(why, "sample count", ins.sampleCount, raw.sampleCount)) return ::testing::AssertionFailure() << why.str();
        // Slots past the file's sample count must point at the shared emptySample.
        for (int j = raw.sampleCount; j < MAX_SAMPLES_PER_INSTRUMENT; ++j)
            if (ins.samples[j] != &emptySample) return ::testing::AssertionFailure() << why.str() << "slot " << j << " not empty";
        // An instrument without samples is checked only for its count and empty slots.
        if (raw.sampleCount == 0) {
            why.str("");
            continue;
        }
        for (int n = 0; n < 96; ++n)
            if (Differ(why, "note map", ins.noteSampleMap[n], raw.noteSampleMap[n])) return ::testing::AssertionFailure() << why.str();
        if (!CheckEnvelope(why, ins.volumeEnvelope, ins.volumePointCount, ins.volumeSustainPoint, ins.volumeLoopStart,
                           ins.volumeLoopEnd, ins.volumeEnvelopeFlags, raw.volume) ||
            !CheckEnvelope(why, ins.panEnvelope, ins.panPointCount, ins.panSustainPoint, ins.panLoopStart,
                           ins.panLoopEnd, ins.panEnvelopeFlags, raw.pan))
            return ::testing::AssertionFailure() << why.str();
        if (Differ(why, "vibrato type", ins.autoVibratoType, raw.vibratoType) ||
            Differ(why, "vibrato sweep", ins.autoVibratoSweep, raw.vibratoSweep) ||
            Differ(why, "vibrato depth", ins.autoVibratoDepth, raw.vibratoDepth) ||
            Differ(why, "vibrato rate", ins.autoVibratoRate, raw.vibratoRate) ||
            Differ(why, "fadeout", ins.fadeout, static_cast<uint16_t>(raw.fadeout * 2)))
            return ::testing::AssertionFailure() << why.str();
        for (int j = 0; j < raw.sampleCount; ++j) {
            if (!CheckSample(why, ins.samples[j], raw.samples[j]))
                return ::testing::AssertionFailure() << why.str() << " (sample " << j << ")";
        }
        why.str("");
    }
    return ::testing::AssertionSuccess();
}

}  // namespace xmt
