// The first tick of a row: latch the cells, start notes, apply the volume column and first-tick effects.
#include "replay/internal.h"
#include "replay/replay.h"

static void ProcessRowChannel(Player* player, Channel* ch, const NoteCell& cell) {
    const Module* module = player->module;
    // Tone portamento slides to the cell's note instead of taking it over.
    const bool tonePortamento = cell.effect == 3 || cell.effect == 5;
    if (cell.instrument != 0 && !tonePortamento) ch->instrument = static_cast<uint8_t>(cell.instrument - 1);
    if (IsNote(cell.note) && !tonePortamento) ch->note = static_cast<uint8_t>(cell.note - 1);
    const Instrument* instrument = ChannelInstrument(module, ch);
    Sample* sample = ChannelSample(module, instrument, ch);
    ch->updateFlags = 0;
    // A note the sample's relative note moves outside the note table has no pitch: it starts nothing.
    const int32_t realNote = cell.note + sample->relativeNote - 1;
    if (IsNote(cell.note) && realNote >= 0 && realNote < NOTE_TABLE_SIZE) {
        ch->realNote = static_cast<uint8_t>(realNote);
        ch->notePeriod = NotePeriod(ch->realNote, sample->finetune, HasLinearTable(module));
        if (!tonePortamento) ch->period = ch->notePeriod;
        ch->updateFlags = UPDATE_TRIGGER;
    }
    ch->periodDelta = 0;
    ch->updateFlags |= UPDATE_FREQUENCY | UPDATE_VOLUME;
    if (cell.instrument != 0) ResetChannelForInstrument(ch, sample);
    if (cell.volume != 0) ApplyVolumeColumn(ch, cell.volume);
    if (IsKeyOff(cell.note) || cell.effect == 20) ch->keyOff = 1;
    StepVolumeEnvelope(ch, instrument);
    // A released note without a volume envelope falls silent at once.
    if ((instrument->volumeEnvelopeFlags & 1) == 0 && ch->keyOff != 0) ch->volEnvValue = 0;
    StepPanEnvelope(ch, instrument);
    StepFadeout(ch, instrument);
    ApplyRowEffect(player, ch, cell.effect, cell.param);
    ApplyAutoVibrato(ch, instrument);
    UpdateVoice(player, ch, sample);
}

void ProcessRow(Player* player) {
    Module* module = player == nullptr ? nullptr : player->module;
    if (module == nullptr) return;
    module->nextOrder = -1;
    module->nextRow = -1;
    const NoteCell* cells = CurrentRowCells(module);
    if (cells == nullptr) return;
    const int32_t count = ProcessedChannelCount(module);
    for (int32_t i = 0; i < count; ++i) ProcessRowChannel(player, &player->channels[i], cells[i]);
}
