// The first tick of a row under the full effect set: latch the cell, start or slide to its note, let an
// instrument number restore volume and envelopes, then the first-tick effects. Also the end of every
// tick of a channel: fade-out, envelopes, auto-vibrato and the voice update.
#include "replay/full_internal.h"
#include "replay/replay.h"

namespace {

constexpr uint8_t NOTE_DELAY_FIRST = 0xD1;
constexpr uint8_t NOTE_DELAY_LAST = 0xDF;
constexpr uint8_t RETRIGGER_NOW = 0x90;
constexpr int32_t VOLUME_PORTA_SHIFT = 6;  // volume-column portamento speed x is x * 64 period units
constexpr int32_t PORTA_SHIFT = 2;         // effect speed xx is xx * 4 period units
constexpr uint8_t CELL_INSTRUMENT_LIMIT = 128;

bool IsCellNote(uint8_t note) { return note >= 1 && note <= 96; }

// Tone portamento takes the cell's note as its target instead of starting it.
void PrepareTonePortamento(Player* player, Channel* ch, uint8_t note, bool instrument) {
    if (note == FULL_KEY_OFF) {
        FullKeyOff(player, ch);
    } else if (IsCellNote(note)) {
        const int32_t real = note - 1 + ch->fx.relativeNote;
        if (real >= 0 && real < FULL_NOTE_LIMIT) {
            ch->fx.portaTarget = FullNotePeriod(real, ch->fx.finetune, HasLinearTable(player->module));
            ch->fx.portaDirection = ch->fx.portaTarget == ch->period ? 0 : (ch->fx.portaTarget > ch->period ? 1 : 2);
        }
    }
    if (instrument) {
        FullRestoreVolume(ch);
        if (note != FULL_KEY_OFF) FullRestartEnvelopes(ch);
    }
}

void NewNote(Player* player, Channel* ch, const NoteCell& cell) {
    FullChannelState& fx = ch->fx;
    fx.volumeColumn = cell.volume;
    // The pitch an arpeggio or vibrato left behind is dropped when the effect ends.
    if (fx.effect == FX_ARPEGGIO ? fx.param != 0
                                 : ((fx.effect == FX_VIBRATO || fx.effect == FX_VIBRATO_VOLUME) &&
                                    cell.effect != FX_VIBRATO && cell.effect != FX_VIBRATO_VOLUME)) {
        fx.outPeriod = ch->period;
    }
    fx.effect = cell.effect;
    fx.param = cell.param;
    const uint8_t note = IsCellNote(cell.note) || cell.note == FULL_KEY_OFF ? cell.note : 0;
    fx.cellNote = note;
    fx.cellInstrument = cell.instrument;
    const bool instrument = cell.instrument != 0 && cell.instrument <= CELL_INSTRUMENT_LIMIT;
    if (instrument) {
        ch->instrument = static_cast<uint8_t>(cell.instrument - 1);
        fx.hasInstrument = true;
    }

    bool effectsFirst = true;
    if (cell.effect == FX_EXTENDED) {
        // A delayed note waits for its tick; nothing of the row acts before it.
        if (cell.param >= NOTE_DELAY_FIRST && cell.param <= NOTE_DELAY_LAST) return;
        if (cell.param == RETRIGGER_NOW) effectsFirst = false;
    }
    if (effectsFirst) {
        if (Hi(cell.volume) == 0xF) {
            if (Lo(cell.volume) != 0) fx.portaSpeed = Lo(cell.volume) << VOLUME_PORTA_SHIFT;
            PrepareTonePortamento(player, ch, note, instrument);
            FullRowEffects(player, ch);
            return;
        }
        if (cell.effect == FX_TONE_PORTA || cell.effect == FX_TONE_PORTA_VOLUME) {
            if (cell.effect == FX_TONE_PORTA && cell.param != 0) fx.portaSpeed = cell.param << PORTA_SHIFT;
            PrepareTonePortamento(player, ch, note, instrument);
            FullRowEffects(player, ch);
            return;
        }
        if (cell.effect == FX_KEY_OFF && cell.param == 0) {
            FullKeyOff(player, ch);
            if (instrument) FullRestoreVolume(ch);
            FullRowEffects(player, ch);
            return;
        }
        if (note == 0) {
            if (instrument) {
                FullRestoreVolume(ch);
                FullRestartEnvelopes(ch);
            }
            FullRowEffects(player, ch);
            return;
        }
    }
    if (note == FULL_KEY_OFF) {
        FullKeyOff(player, ch);
    } else {
        FullStartNote(player, ch, note, cell.effect, cell.param);
    }
    if (instrument) {
        FullRestoreVolume(ch);
        if (note != FULL_KEY_OFF) FullRestartEnvelopes(ch);
    }
    FullRowEffects(player, ch);
}

// Where a sample offset starts a note: past the sample's end (its loop end when it loops) nothing sounds.
void ApplyStartFrame(Channel* ch) {
    Voice* voice = ch->voice;
    const Sample* sample = ch->fx.sample;
    if (voice == nullptr || sample == nullptr || ch->fx.startFrame == 0) return;
    const uint32_t end = sample->loopMode == LOOP_NONE ? sample->length : sample->loopStart + sample->loopLength;
    if (static_cast<uint32_t>(ch->fx.startFrame) >= end) {
        voice->sample = nullptr;
    } else {
        voice->position = ch->fx.startFrame;
    }
}

}  // namespace

void FullFinishChannel(Player* player, Channel* ch) {
    const Module* module = player->module;
    const Instrument* instrument = FullInstrument(module, ch->fx.envelopeInstrument);
    ch->updateFlags |= UPDATE_FREQUENCY | UPDATE_VOLUME;
    StepFadeout(ch, instrument);
    if ((instrument->volumeEnvelopeFlags & 1) != 0) {
        FullStepVolumeEnvelope(ch, instrument);
    } else {
        ch->volEnvValue = 64;
    }
    if ((instrument->panEnvelopeFlags & 1) != 0) {
        FullStepPanEnvelope(ch, instrument);
    } else {
        ch->panEnvValue = 32;
    }
    // The sounding period goes to the voice as an offset from the channel's period; the linear rule
    // counts offsets the other way round.
    const int32_t offset = ch->fx.outPeriod - ch->period;
    ch->periodDelta = HasLinearTable(module) ? -offset : offset;
    FullAutoVibrato(module, ch, instrument);
    const bool start = ch->fx.startPending;
    if (start) ch->updateFlags |= UPDATE_TRIGGER;
    // A pan the voice has not heard waits for a note start; a pan envelope's step sends it as well.
    if (start) ch->fx.panUnsent = false;
    if (!ch->fx.panUnsent) ch->updateFlags |= UPDATE_PAN;
    ch->fx.startPending = false;
    Sample* sample = ch->fx.sample == nullptr ? &emptySample : ch->fx.sample;
    UpdateVoice(player, ch, sample);
    if (start) ApplyStartFrame(ch);
}

void FullProcessRow(Player* player) {
    Module* module = player->module;
    const NoteCell* cells = CurrentRowCells(module);
    if (cells == nullptr) return;
    const int32_t count = ProcessedChannelCount(module);
    for (int32_t i = 0; i < count; ++i) {
        Channel* ch = &player->channels[i];
        ch->updateFlags = 0;
        NewNote(player, ch, cells[i]);
    }
    // The voices follow once every cell has acted, so that a global volume set in any channel of the
    // row already sounds in all of them.
    for (int32_t i = 0; i < count; ++i) FullFinishChannel(player, &player->channels[i]);
}
