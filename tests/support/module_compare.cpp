/*
 * Checks field by field that two loaded modules are equal, for gtest, stopping at the first
 * difference with a message that names where it is and both values. SameSongData checks the header
 * fields, the order table and the raw pattern cells, then walks the instruments through
 * SameInstrument. SameInstrument checks every sample slot through SameSample. Each level passes
 * down a location prefix such as "instrument 2: sample 0: ", so a failure says exactly where it
 * happened.
 */
#include "tests/support/module_compare.h"

#include <cstring>
#include <sstream>

namespace xmt {

namespace {

// Expects locals named a and b in scope. #field prints the field expression as written, and the
// unary + promotes char-sized fields so they print as numbers rather than characters.
#define XMT_SAME(field, where)                                                                    \
    do {                                                                                          \
        if ((a->field) != (b->field))                                                             \
            return ::testing::AssertionFailure() << where << #field << ": " << +(a->field) << " vs " \
                                                 << +(b->field);                                  \
    } while (0)

::testing::AssertionResult SameSample(const Sample* a, const Sample* b, const std::string& where) {
    // emptySample is a shared sentinel, so identity matters: both slots must point at it or
    // neither. If both do, the field checks below compare the object with itself and pass.
    if ((a == &emptySample) != (b == &emptySample))
        return ::testing::AssertionFailure() << where << "only one is emptySample";
    // This comes after the sentinel check so that a null slot is reported only when neither side
    // is emptySample.
    if (a == nullptr || b == nullptr) return ::testing::AssertionFailure() << where << "null slot";
    XMT_SAME(length, where);
    XMT_SAME(loopStart, where);
    XMT_SAME(loopLength, where);
    XMT_SAME(defaultVolume, where);
    XMT_SAME(finetune, where);
    XMT_SAME(defaultPan, where);
    XMT_SAME(bits, where);
    XMT_SAME(loopMode, where);
    XMT_SAME(relativeNote, where);
    if ((a->data == nullptr) != (b->data == nullptr)) return ::testing::AssertionFailure() << where << "data null";
    if (a->data != nullptr) {
        // Compares length + 8 frames, including the frames behind the end. Both buffers must hold
        // that many; length is already known to be equal.
        for (uint32_t k = 0; k < a->length + 8; ++k)
            if (a->data[k] != b->data[k])
                return ::testing::AssertionFailure()
                       << where << "frame " << k << ": " << a->data[k] << " vs " << b->data[k];
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameInstrument(const Instrument* a, const Instrument* b, const std::string& where) {
    XMT_SAME(sampleCount, where);
    XMT_SAME(volumePointCount, where);
    XMT_SAME(panPointCount, where);
    XMT_SAME(volumeSustainPoint, where);
    XMT_SAME(volumeLoopStart, where);
    XMT_SAME(volumeLoopEnd, where);
    XMT_SAME(panSustainPoint, where);
    XMT_SAME(panLoopStart, where);
    XMT_SAME(panLoopEnd, where);
    XMT_SAME(volumeEnvelopeFlags, where);
    XMT_SAME(panEnvelopeFlags, where);
    XMT_SAME(autoVibratoType, where);
    XMT_SAME(autoVibratoSweep, where);
    XMT_SAME(autoVibratoDepth, where);
    XMT_SAME(autoVibratoRate, where);
    XMT_SAME(fadeout, where);
    // Raw byte comparison of the whole map, every note entry included.
    if (std::memcmp(a->noteSampleMap, b->noteSampleMap, sizeof(a->noteSampleMap)) != 0)
        return ::testing::AssertionFailure() << where << "noteSampleMap differs";
    // All ENVELOPE_SLOTS are compared, not just the point count, so values past the used points
    // must match as well.
    for (int k = 0; k < ENVELOPE_SLOTS; ++k) {
        XMT_SAME(volumeEnvelope[k].tick, where);
        XMT_SAME(volumeEnvelope[k].value, where);
        XMT_SAME(panEnvelope[k].tick, where);
        XMT_SAME(panEnvelope[k].value, where);
    }
    // Every slot is compared, including those past sampleCount, which must then be the sentinel on
    // both sides.
    for (int j = 0; j < MAX_SAMPLES_PER_INSTRUMENT; ++j) {
        std::ostringstream slot;
        slot << where << "sample " << j << ": ";
        auto same = SameSample(a->samples[j], b->samples[j], slot.str());
        if (!same) return same;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult SameSongData(const Module* a, const Module* b) {
    if (a == nullptr || b == nullptr) return ::testing::AssertionFailure() << "a module is null";
    // Header fields carry no location prefix.
    const std::string where;
    XMT_SAME(songLength, where);
    XMT_SAME(restartPosition, where);
    XMT_SAME(channelCount, where);
    XMT_SAME(usedPatternCount, where);
    XMT_SAME(patternCount, where);
    XMT_SAME(instrumentCount, where);
    XMT_SAME(flags, where);
    XMT_SAME(defaultSpeed, where);
    XMT_SAME(defaultBpm, where);
    XMT_SAME(defaultGlobalVolume, where);
    // The tick handler is compared as a function pointer, so both modules must be driven by the
    // same function.
    XMT_SAME(tickHandler, where);
    // The whole table is compared, entries past songLength included.
    if (std::memcmp(a->orderTable, b->orderTable, sizeof(a->orderTable)) != 0)
        return ::testing::AssertionFailure() << "orderTable differs";
    // Counts come from a; the patternCount check above already made b's count equal.
    for (int32_t p = 0; p < a->patternCount; ++p) {
        std::ostringstream at;
        at << "pattern " << p << ": ";
        XMT_SAME(patterns[p].rows, at.str());
        // Size comes from a's rows and channels; both were checked equal, so the same byte count
        // applies to b.
        const size_t bytes = static_cast<size_t>(a->patterns[p].rows) * a->channelCount * sizeof(NoteCell);
        if (std::memcmp(a->patterns[p].cells, b->patterns[p].cells, bytes) != 0)
            return ::testing::AssertionFailure() << at.str() << "cells differ";
    }
    for (int32_t i = 0; i < a->instrumentCount; ++i) {
        std::ostringstream at;
        at << "instrument " << i << ": ";
        auto same = SameInstrument(&a->instruments[i], &b->instruments[i], at.str());
        if (!same) return same;
    }
    return ::testing::AssertionSuccess();
}

#undef XMT_SAME

}  // namespace xmt
