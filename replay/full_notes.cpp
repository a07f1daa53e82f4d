// Note events of the full effect set: starting a note, releasing it, and what an instrument number
// restores.

#include "replay/full_internal.h"
#include "replay/replay.h"

namespace {

constexpr int32_t SAMPLE_OFFSET_UNIT = 256;  // frames per step of the sample offset
constexpr int32_t NEAREST_NOTE_LIMIT = 96;   // arpeggio and glissando find notes below this
constexpr int32_t FINETUNE_STEP = 8;         // finetune units per 1/16 semitone
// The instrument index of a channel without one: past any song's instruments, so it has no envelopes.
constexpr uint8_t NO_INSTRUMENT = 0xFF;
constexpr int32_t NO_INSTRUMENT_PAN = 128;

Sample* NoteSample(const Instrument* instrument, uint8_t note) {
    if (instrument == &emptyInstrument || note < 1 || note > sizeof instrument->noteSampleMap) return &emptySample;
    // FastTracker 2 reads a key of its 16-sample instruments modulo 16; an instrument of more samples,
    // from another tracker, takes the key as the slot, and a slot it lacks is silent.
    const uint8_t key = instrument->noteSampleMap[note - 1];
    const bool wide = instrument->sampleCount > FT2_SAMPLES_PER_INSTRUMENT;
    const uint8_t slot = wide ? key : static_cast<uint8_t>(key & (FT2_SAMPLES_PER_INSTRUMENT - 1));
    if (slot >= MAX_SAMPLES_PER_INSTRUMENT) return &emptySample;
    Sample* sample = instrument->samples[slot];
    return sample == nullptr ? &emptySample : sample;
}

// The original tracker plays a sample's finetune in sixteenths of a semitone under both tables: the low
// three bits are dropped (rounding down), whichever tracker saved the file.
constexpr int8_t SIXTEENTHS_MASK = ~int8_t{FINETUNE_STEP - 1};

int8_t SoundingFinetune(const Sample* sample) { return static_cast<int8_t>(sample->finetune & SIXTEENTHS_MASK); }

// The Amiga periods as the original tracker tabulates them: the hardware periods of the lowest octave in
// eighths of a semitone, from the B below C-0 up (each row a semitone, its finetunes 0..7 going up in
// pitch), times 32.
constexpr int32_t EIGHTHS_PER_OCTAVE = 96;
constexpr int32_t SIXTEENTHS_PER_SEMITONE = 16;
constexpr int32_t SIXTEENTHS_PER_OCTAVE = 2 * EIGHTHS_PER_OCTAVE;
constexpr int32_t LOWEST_OCTAVE_SCALE = 32;
constexpr uint16_t LOWEST_OCTAVE_PERIODS[EIGHTHS_PER_OCTAVE] = {
    907, 900, 894, 887, 881, 875, 868, 862,  // B
    856, 850, 844, 838, 832, 826, 820, 814,  // C
    808, 802, 796, 791, 785, 779, 774, 768,  // C#
    762, 757, 752, 746, 741, 736, 730, 725,  // D
    720, 715, 709, 704, 699, 694, 689, 684,  // D#
    678, 675, 670, 665, 660, 655, 651, 646,  // E
    640, 636, 632, 628, 623, 619, 614, 610,  // F
    604, 601, 597, 592, 588, 584, 580, 575,  // F#
    570, 567, 563, 559, 555, 551, 547, 543,  // G
    538, 535, 532, 528, 524, 520, 516, 513,  // G#
    508, 505, 502, 498, 494, 491, 487, 484,  // A
    480, 477, 474, 470, 467, 463, 460, 457,  // A#
};

// The period at a pitch counted in sixteenths of a semitone up from the B below C-0: an odd sixteenth
// lies halfway between its two eighths, and every octave up halves the period, dropping the remainder.
int32_t AmigaPeriod(int32_t sixteenths) {
    const int32_t octave = sixteenths / SIXTEENTHS_PER_OCTAVE;
    const int32_t within = sixteenths % SIXTEENTHS_PER_OCTAVE;
    const int32_t eighth = within / 2;
    int32_t period = LOWEST_OCTAVE_PERIODS[eighth] * LOWEST_OCTAVE_SCALE;
    if (within % 2 != 0) {
        // The eighth above the octave's last is the next octave's first: half the lowest B.
        const int32_t next = eighth + 1 < EIGHTHS_PER_OCTAVE ? LOWEST_OCTAVE_PERIODS[eighth + 1] * LOWEST_OCTAVE_SCALE
                                                              : LOWEST_OCTAVE_PERIODS[0] * LOWEST_OCTAVE_SCALE / 2;
        period = (period + next) / 2;
    }
    return period >> octave;
}

}  // namespace

const Instrument* FullInstrument(const Module* module, uint8_t index) {
    if (module->instruments == nullptr || index >= module->instrumentCount) return &emptyInstrument;
    return &module->instruments[index];
}

int32_t FullNotePeriod(int32_t note, int8_t finetune, bool linearTable) {
    // The linear table moves half a period unit per finetune step; the Amiga table knows sixteen
    // finetunes per semitone: the low three bits are dropped (rounding down).
    if (linearTable) return 7680 - 64 * note - (finetune >> 1);
    return AmigaPeriod(SIXTEENTHS_PER_SEMITONE * (note + 1) + (finetune >> 3));
}

int32_t FullNearestNotePeriod(const Module* module, const Channel* ch, int32_t period, int32_t semitones) {
    const bool linear = HasLinearTable(module);
    int32_t best = 0;
    int32_t bestDistance = INT32_MAX;
    for (int32_t n = 0; n < NEAREST_NOTE_LIMIT; ++n) {
        const int32_t p = FullNotePeriod(n, ch->fx.finetune, linear);
        const int32_t distance = p > period ? p - period : period - p;
        if (distance < bestDistance) best = n, bestDistance = distance;
    }
    const int32_t note = ClampInt(best + semitones, 0, NEAREST_NOTE_LIMIT - 1);
    return FullNotePeriod(note, ch->fx.finetune, linear);
}

int32_t FullTickInRow(const Module* module) { return module->tick; }

void FullSetVolume(Channel* ch, int32_t volume) {
    ch->fx.baseVolume = ClampInt(volume, 0, FULL_VOLUME_MAX);
    ch->volume = ch->fx.baseVolume;
}

void FullSetPan(Channel* ch, int32_t pan) {
    ch->pan = pan;
    ch->fx.panUnsent = false;
}

void FullSetPanUnsent(Channel* ch, int32_t pan) {
    ch->pan = pan;
    ch->fx.panUnsent = true;
}

void FullKeyOff(Player* player, Channel* ch) {
    const Instrument* instrument = FullInstrument(player->module, ch->fx.envelopeInstrument);
    ch->keyOff = 1;
    FullReleaseEnvelopes(ch, instrument);
    // Without a volume envelope a release is silence at once (the fade-out has nothing to work on).
    if ((instrument->volumeEnvelopeFlags & 1) == 0) FullSetVolume(ch, 0);
}

void FullRestoreVolume(Channel* ch) {
    FullSetVolume(ch, ch->fx.sampleVolume);
    FullSetPan(ch, ch->fx.samplePan);
}

void FullRestartEnvelopes(Channel* ch) {
    // Waveform bit 2 (vibrato) and bit 6 (tremolo) keep the phase running over new notes.
    if ((ch->fx.waveControl & 0x04) == 0) ch->fx.vibratoPos = 0;
    if ((ch->fx.waveControl & 0x40) == 0) ch->fx.tremoloPos = 0;
    ch->fx.retrigCount = 0;
    ch->fx.tremorPos = 0;
    ch->keyOff = 0;
    ch->volEnvValue = 64;
    ch->volEnvPoint = 0;
    ch->volEnvTick = 0;
    ch->volEnvStep = 0;
    ch->volEnvDone = 0;
    ch->panEnvValue = 32;
    ch->panEnvPoint = 0;
    ch->panEnvTick = 0;
    ch->panEnvStep = 0;
    ch->panEnvDone = 0;
    ch->fadeoutVolume = 65536;
    ch->fx.autoVibratoPhase = 0;
    ch->fx.autoVibratoDepth = 0;
    ch->fx.autoVibratoSweeping = true;
}

void FullStartNote(Player* player, Channel* ch, uint8_t note, uint8_t effect, uint8_t param) {
    const Module* module = player->module;
    if (note == FULL_KEY_OFF) {
        FullKeyOff(player, ch);
        return;
    }
    // No note: a retrigger plays the channel's last note again.
    if (note == 0) note = ch->fx.note;
    if (note == 0 || note > NEAREST_NOTE_LIMIT) return;
    ch->fx.note = note;
    ch->note = static_cast<uint8_t>(note - 1);
    // A channel that has never had an instrument number plays none: its note starts no sound.
    const bool none = !ch->fx.hasInstrument;
    ch->fx.envelopeInstrument = none ? NO_INSTRUMENT : ch->instrument;
    const Instrument* instrument = none ? &emptyInstrument : FullInstrument(module, ch->instrument);
    Sample* sample = NoteSample(instrument, note);
    ch->fx.relativeNote = sample->relativeNote;
    // The sum wraps as a byte: a low note with a large negative relative note does not start.
    const int32_t real = static_cast<uint8_t>(note + sample->relativeNote);
    if (real >= FULL_NOTE_LIMIT) return;
    if (none) {
        // What an instrument number then restores is the no-instrument's: silence, centred.
        ch->fx.sampleVolume = 0;
        ch->fx.samplePan = NO_INSTRUMENT_PAN;
    } else if (sample != &emptySample) {
        // An instrument without a sample for the note (or a number past the song's instruments) leaves
        // what an instrument number restores as the last sample had it.
        ch->fx.sampleVolume = sample->defaultVolume;
        ch->fx.samplePan = sample->defaultPan;
    }
    const bool setFinetune = effect == FX_EXTENDED && Hi(param) == EX_FINETUNE;
    ch->fx.finetune = setFinetune ? static_cast<int8_t>((Lo(param) << 4) - 128) : SoundingFinetune(sample);
    if (real != 0) {
        ch->period = FullNotePeriod(real - 1, ch->fx.finetune, HasLinearTable(module));
        ch->fx.outPeriod = ch->period;
    }
    ch->realNote = static_cast<uint8_t>(real - 1);
    int32_t start = 0;
    if (effect == FX_SAMPLE_OFFSET) {
        if (param != 0) ch->fx.sampleOffset = param;
        start = ch->fx.sampleOffset * SAMPLE_OFFSET_UNIT;
    }
    ch->fx.sample = sample;
    ch->fx.startFrame = start;
    ch->fx.startPending = true;
}

void FullVibrato(Player* player, Channel* ch) {
    static constexpr uint8_t SINE[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                         224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                         212, 197, 180, 161, 141, 120, 97,  74,  49,  24};
    (void)player;
    const uint8_t pos = ch->fx.vibratoPos;
    int32_t amount = (pos >> 2) & 31;
    switch (ch->fx.waveControl & 3) {
        case 0: amount = SINE[amount]; break;
        case 1: amount = static_cast<uint8_t>(static_cast<int8_t>(pos) < 0 ? ~(amount << 3) : amount << 3); break;
        default: amount = 255; break;
    }
    amount = (amount * ch->fx.vibratoDepth) >> 5;
    ch->fx.outPeriod = static_cast<int8_t>(pos) < 0 ? ch->period - amount : ch->period + amount;
    ch->fx.vibratoPos = static_cast<uint8_t>(pos + ch->fx.vibratoSpeed);
}

void FullTonePortamento(Player* player, Channel* ch) {
    if (ch->fx.portaDirection == 0) return;
    if (ch->fx.portaDirection > 1) {
        ch->period -= ch->fx.portaSpeed;
        if (ch->period <= ch->fx.portaTarget) ch->fx.portaDirection = 1, ch->period = ch->fx.portaTarget;
    } else {
        ch->period += ch->fx.portaSpeed;
        if (ch->period >= ch->fx.portaTarget) ch->fx.portaDirection = 1, ch->period = ch->fx.portaTarget;
    }
    ch->fx.outPeriod = ch->fx.glissando != 0 ? FullNearestNotePeriod(player->module, ch, ch->period, 0) : ch->period;
}

void FullMultiRetrig(Player* player, Channel* ch) {
    const uint8_t count = static_cast<uint8_t>(ch->fx.retrigCount + 1);
    if (count < ch->fx.retrigSpeed) {
        ch->fx.retrigCount = count;
        return;
    }
    ch->fx.retrigCount = 0;
    int32_t v = ch->fx.baseVolume;
    switch (ch->fx.retrigVolume) {
        case 0x1: v -= 1; break;
        case 0x2: v -= 2; break;
        case 0x3: v -= 4; break;
        case 0x4: v -= 8; break;
        case 0x5: v -= 16; break;
        case 0x6: v = (v >> 1) + (v >> 3) + (v >> 4); break;  // about two thirds
        case 0x7: v >>= 1; break;
        case 0x9: v += 1; break;
        case 0xA: v += 2; break;
        case 0xB: v += 4; break;
        case 0xC: v += 8; break;
        case 0xD: v += 16; break;
        case 0xE: v = (v >> 1) + v; break;
        case 0xF: v += v; break;
        default: break;
    }
    FullSetVolume(ch, v);
    // A volume column that sets volume or pan is applied again on every retrigger.
    const uint8_t column = ch->fx.volumeColumn;
    if (column >= 0x10 && column <= 0x50) FullSetVolume(ch, column - 0x10);
    if (Hi(column) == 0xC) FullSetPan(ch, Lo(column) << 4);
    FullStartNote(player, ch, 0, 0, 0);
}
