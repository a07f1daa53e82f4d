// The song as stored: the order list, pattern cells, and the instruments' samples.
#include "api/player_record.h"

namespace {

// Gives read-only views of the loaded module: its order list, pattern row counts and cells, and
// each instrument's sample count and names. Every pattern or instrument lookup goes through
// InstrumentAt or PatternAt, which return null for a null player, a missing array or an index out
// of range. Bad arguments therefore give 0, null or an invalid-argument error, and nothing is read
// out of bounds. A cell is copied out with the loader's key-off value turned back into the file's.
constexpr uint8_t KEY_OFF_READ = 255;  // how the loader keeps a key-off
constexpr uint8_t KEY_OFF_STORED = 97;  // how a file stores it

const Instrument* InstrumentAt(const xmsolo_player* p, int32_t index) {
    if (p == nullptr || p->module->instruments == nullptr || index < 0 || index >= p->module->instrumentCount)
        return nullptr;
    return &p->module->instruments[index];
}

const Pattern* PatternAt(const xmsolo_player* p, int32_t index) {
    if (p == nullptr || p->module->patterns == nullptr || index < 0 || index >= p->module->patternCount) return nullptr;
    return &p->module->patterns[index];
}

}  // namespace

extern "C" {

int32_t xmsolo_get_order_list(const xmsolo_player* player, int32_t* patterns, int32_t capacity) {
    if (player == nullptr) return 0;
    const Module* m = player->module;
    // At most min(capacity, songLength) entries are written, but the full length is returned: with
    // capacity 10 and 25 orders, 10 are written and 25 comes back, so a null buffer asks for the
    // size.
    if (patterns != nullptr)
        for (int32_t i = 0; i < capacity && i < m->songLength; ++i) patterns[i] = m->orderTable[i];
    return m->songLength;
}

int32_t xmsolo_sample_count(const xmsolo_player* player, int32_t instrument) {
    const Instrument* ins = InstrumentAt(player, instrument);
    return ins == nullptr ? 0 : ins->sampleCount;
}

const char* xmsolo_sample_name(const xmsolo_player* player, int32_t instrument, int32_t sample) {
    const Instrument* ins = InstrumentAt(player, instrument);
    // An empty sample slot gives a null name, like an index out of range.
    if (ins == nullptr || sample < 0 || sample >= ins->sampleCount || ins->samples[sample] == nullptr) return nullptr;
    return ins->samples[sample]->name;
}

int32_t xmsolo_pattern_rows(const xmsolo_player* player, int32_t pattern) {
    const Pattern* p = PatternAt(player, pattern);
    return p == nullptr ? 0 : p->rows;
}

xmsolo_error xmsolo_get_pattern_cell(const xmsolo_player* player, int32_t pattern, int32_t row, int32_t channel,
                                     xmsolo_pattern_cell* cell) {
    const Pattern* p = PatternAt(player, pattern);
    if (p == nullptr || cell == nullptr || row < 0 || row >= p->rows || channel < 0 ||
        channel >= player->module->channelCount || p->cells == nullptr)
        return XMSOLO_ERROR_INVALID_ARGUMENT;
    // Cells are stored row by row, channelCount to a row: with 8 channels, row 3 of channel 2 is
    // cell 26.
    const NoteCell& stored = p->cells[static_cast<size_t>(row) * static_cast<size_t>(player->module->channelCount) +
                                      static_cast<size_t>(channel)];
    *cell = xmsolo_pattern_cell{};
    // Every note other than a key-off passes through unchanged.
    cell->note = stored.note == KEY_OFF_READ ? KEY_OFF_STORED : stored.note;
    cell->instrument = stored.instrument;
    cell->volume = stored.volume;
    cell->effect = stored.effect;
    cell->parameter = stored.param;
    return XMSOLO_OK;
}

}  // extern "C"
