// The later ticks of a row: envelopes, fade-out and the per-tick forms of the volume column and effects.
#include "replay/internal.h"
#include "replay/replay.h"

static void ProcessTickChannel(Player* player, Channel* ch, const NoteCell& cell) {
    const Module* module = player->module;
    const Instrument* instrument = ChannelInstrument(module, ch);
    Sample* sample = ChannelSample(module, instrument, ch);
    // Both are cleared on every tick, so only what this tick changes reaches UpdateVoice and an
    // arpeggio or vibrato offset lasts a single tick.
    ch->periodDelta = 0;
    ch->updateFlags = 0;
    StepVolumeEnvelope(ch, instrument);
    StepPanEnvelope(ch, instrument);
    StepFadeout(ch, instrument);
    // Unlike the first tick, this runs even for a zero byte; the table's 0x0 entry is empty, so
    // nothing happens.
    ApplyVolumeColumnTick(ch, cell.volume);
    ApplyTickEffect(player, ch, cell.effect, cell.param);
    ApplyAutoVibrato(ch, instrument);
    UpdateVoice(player, ch, sample);
}

void ProcessTick(Player* player) {
    const Module* module = player == nullptr ? nullptr : player->module;
    if (module == nullptr) return;
    const NoteCell* cells = CurrentRowCells(module);
    // With no pattern or a row outside it, the whole tick is skipped.
    if (cells == nullptr) return;
    const int32_t count = ProcessedChannelCount(module);
    for (int32_t i = 0; i < count; ++i) ProcessTickChannel(player, &player->channels[i], cells[i]);
}
