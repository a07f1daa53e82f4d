// Reads of the song on behalf of the engine. Every index is checked here, so a module built in memory
// with inconsistent counts still never makes the engine read outside its arrays.
#include <cstddef>

#include "replay/internal.h"

// Clamping keeps a negative channel count from running any channel loop and a count above
// MAX_CHANNELS from indexing past the player's channel and voice arrays.
int32_t ProcessedChannelCount(const Module* module) {
    return ClampInt(module->channelCount, 0, MAX_CHANNELS);
}

const Pattern* PatternAtOrder(const Module* module, int32_t order) {
    // The cap at 256 bounds the order index however large songLength is.
    if (order < 0 || order >= module->songLength || order >= 256) return nullptr;
    const int32_t number = module->orderTable[order];
    // A pattern number at or past patternCount gives no pattern, which the sequencer counts as a
    // pattern of zero rows.
    if (module->patterns == nullptr || number >= module->patternCount) return nullptr;
    return &module->patterns[number];
}

const NoteCell* CurrentRowCells(const Module* module) {
    const Pattern* pattern = PatternAtOrder(module, module->order);
    if (pattern == nullptr || pattern->cells == nullptr || module->channelCount <= 0) return nullptr;
    if (module->row < 0 || module->row >= pattern->rows) return nullptr;
    // Cells are laid out row by row, channelCount cells per row, so row 3 of an 8-channel pattern
    // starts at cell 24.
    return pattern->cells + static_cast<size_t>(module->row) * static_cast<size_t>(module->channelCount);
}

const Instrument* ChannelInstrument(const Module* module, const Channel* channel) {
    // An instrument number out of range falls back to emptyInstrument, which ChannelSample then
    // recognises by its address.
    if (module->instruments == nullptr || channel->instrument >= module->instrumentCount) return &emptyInstrument;
    return &module->instruments[channel->instrument];
}

Sample* ChannelSample(const Module* module, const Instrument* instrument, const Channel* channel) {
    if (instrument == &emptyInstrument || channel->instrument >= module->instrumentCount) return &emptySample;
    // A note past the map, a slot at or past MAX_SAMPLES_PER_INSTRUMENT or an empty slot all give
    // emptySample, so callers never get a null sample.
    if (channel->note >= sizeof instrument->noteSampleMap) return &emptySample;
    const uint8_t slot = instrument->noteSampleMap[channel->note];
    if (slot >= MAX_SAMPLES_PER_INSTRUMENT || instrument->samples[slot] == nullptr) return &emptySample;
    return instrument->samples[slot];
}
