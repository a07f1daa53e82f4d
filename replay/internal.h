// Shared pieces of the replay engine that are not part of its public face: guarded song lookups,
// the note-to-period rule, the effect tables and the small steps several effects share.
#pragma once
#include <cstdint>

#include "loader/module.h"
#include "replay/channel.h"
#include "replay/player.h"

// Portamento down has no musical upper bound; the period stops here so that no sum can overflow.
// Far beyond this the frequency is already held at its 100 Hz floor under both tables.
constexpr int32_t PERIOD_LIMIT = 1 << 24;
// Volume-column pan slides leave the channel pan unclamped; this bound only keeps the sum finite.
constexpr int32_t PAN_SLIDE_LIMIT = 1 << 20;

// Number of channels the engine walks: the module's count, but never more than the channel table holds.
int32_t ProcessedChannelCount(const Module* module);
// Pattern of an order position, or null when the position lies outside the song or names no pattern.
const Pattern* PatternAtOrder(const Module* module, int32_t order);
// Cells of the current row, or null when there is nothing to read there.
const NoteCell* CurrentRowCells(const Module* module);
// The channel's instrument record, or emptyInstrument.
const Instrument* ChannelInstrument(const Module* module, const Channel* channel);
// The sample the instrument gives the channel's note, or emptySample.
Sample* ChannelSample(const Module* module, const Instrument* instrument, const Channel* channel);

// Period of a real note (0-based, relative note applied) with a sample finetune.
int32_t NotePeriod(uint8_t realNote, int8_t finetune, bool linearTable);

// Real notes (cell note plus the sample's relative note) that have a period: C-0 .. B-9.
constexpr int32_t NOTE_TABLE_SIZE = 120;

// A cell's note byte: 1..96 starts a note, 255 releases it; every other value is no note.
inline bool IsNote(uint8_t note) { return note >= 1 && note <= 96; }
inline bool IsKeyOff(uint8_t note) { return note == 255; }

inline int32_t ClampInt(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// Steps shared by the effects and the volume column.
void VolumeSlide(Channel* channel);
void VibratoAdvance(Channel* channel);
void SlidePan(Channel* channel, int32_t delta);

// First-tick action of a cell's effect (module-wide effects write the module).
void ApplyRowEffect(Player* player, Channel* channel, uint8_t effect, uint8_t param);
// Later-tick actions of a cell's effect and of its volume column.
void ApplyTickEffect(Player* player, Channel* channel, uint8_t effect, uint8_t param);
void ApplyVolumeColumnTick(Channel* channel, uint8_t volume);

// Per-channel steps run on every tick by both the row and the tick processing.
void StepVolumeEnvelope(Channel* channel, const Instrument* instrument);
void StepPanEnvelope(Channel* channel, const Instrument* instrument);
void StepFadeout(Channel* channel, const Instrument* instrument);
