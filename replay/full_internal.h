// The full effect set: every XM effect and volume-column command with the rules FastTracker 2 plays
// them by. It shares the channel record, the envelopes, the auto-vibrato and the voice update with the
// classic set, and keeps its own state in Channel::fx and Player::full.
#pragma once
#include <cstdint>

#include "replay/internal.h"

// Cell note byte that releases the note (the loader stores the file's 97 as this).
constexpr uint8_t FULL_KEY_OFF = 255;
// Real notes (note + relative note) at or above this do not start.
constexpr int32_t FULL_NOTE_LIMIT = 120;
// Portamento keeps the period within 1 .. this (a signed 16-bit bound, checked as such).
constexpr int32_t FULL_PERIOD_MAX = 31999;
// Periods per step of a portamento, and of an extra-fine one (a quarter of that).
constexpr int32_t PORTA_UNIT = 4;
constexpr int32_t EXTRA_FINE_UNIT = 1;
constexpr int32_t FULL_VOLUME_MAX = 64;
constexpr int32_t FULL_PAN_MAX = 255;

// Effect numbers as a cell stores them (letters count on from 10 = A).
enum : uint8_t {
    FX_ARPEGGIO = 0x00, FX_PORTA_UP = 0x01, FX_PORTA_DOWN = 0x02, FX_TONE_PORTA = 0x03, FX_VIBRATO = 0x04,
    FX_TONE_PORTA_VOLUME = 0x05, FX_VIBRATO_VOLUME = 0x06, FX_TREMOLO = 0x07, FX_PAN = 0x08,
    FX_SAMPLE_OFFSET = 0x09, FX_VOLUME_SLIDE = 0x0A, FX_POSITION_JUMP = 0x0B, FX_SET_VOLUME = 0x0C,
    FX_PATTERN_BREAK = 0x0D, FX_EXTENDED = 0x0E, FX_SPEED = 0x0F, FX_GLOBAL_VOLUME = 0x10,
    FX_GLOBAL_VOLUME_SLIDE = 0x11, FX_KEY_OFF = 0x14, FX_ENVELOPE_POSITION = 0x15, FX_PAN_SLIDE = 0x19,
    FX_MULTI_RETRIG = 0x1B, FX_TREMOR = 0x1D, FX_EXTRA_FINE_PORTA = 0x21, FX_COUNT = 0x24,
};
// Sub-commands of the extended effect, by the parameter's high nibble.
enum : uint8_t {
    EX_FINE_PORTA_UP = 0x1, EX_FINE_PORTA_DOWN = 0x2, EX_GLISSANDO = 0x3, EX_VIBRATO_WAVE = 0x4,
    EX_FINETUNE = 0x5, EX_PATTERN_LOOP = 0x6, EX_TREMOLO_WAVE = 0x7, EX_RETRIGGER = 0x9,
    EX_FINE_VOLUME_UP = 0xA, EX_FINE_VOLUME_DOWN = 0xB, EX_NOTE_CUT = 0xC, EX_NOTE_DELAY = 0xD,
    EX_PATTERN_DELAY = 0xE,
};

inline uint8_t Hi(uint8_t b) { return b >> 4; }
inline uint8_t Lo(uint8_t b) { return b & 0x0F; }

// A pitch slide up (a smaller period, never below 1) or down (never above FULL_PERIOD_MAX) by units
// periods, where 0 takes the effect's memory; the memory keeps what was used. What sounds follows.
inline void SlidePeriodUp(Channel* ch, uint8_t* memory, uint8_t amount, int32_t unit) {
    if (amount == 0) amount = *memory;
    *memory = amount;
    ch->period = ClampInt(ch->period - unit * amount, 1, INT32_MAX);
    ch->fx.outPeriod = ch->period;
}
inline void SlidePeriodDown(Channel* ch, uint8_t* memory, uint8_t amount, int32_t unit) {
    if (amount == 0) amount = *memory;
    *memory = amount;
    ch->period = ClampInt(ch->period + unit * amount, INT32_MIN, FULL_PERIOD_MAX);
    ch->fx.outPeriod = ch->period;
}

// The instrument record of a 0-based index, or emptyInstrument.
const Instrument* FullInstrument(const Module* module, uint8_t index);
// Period of a 0-based note with a finetune (1/128 semitone; the Amiga table uses it in steps of 1/16).
int32_t FullNotePeriod(int32_t note, int8_t finetune, bool linearTable);
// The period arpeggio and glissando play: period moved to the nearest note, plus semitones.
int32_t FullNearestNotePeriod(const Module* module, const Channel* ch, int32_t period, int32_t semitones);
// Ticks since the row began, as the tick-counted effects compare them.
int32_t FullTickInRow(const Module* module);

// Note events.
void FullStartNote(Player* player, Channel* ch, uint8_t note, uint8_t effect, uint8_t param);
void FullKeyOff(Player* player, Channel* ch);
void FullRestoreVolume(Channel* ch);
void FullRestartEnvelopes(Channel* ch);
void FullSetVolume(Channel* ch, int32_t volume);
// A pan change the voice follows on the same tick.
void FullSetPan(Channel* ch, int32_t pan);
// A pan change the voice does not hear yet (see FullChannelState::panUnsent).
void FullSetPanUnsent(Channel* ch, int32_t pan);

// Modulators of the full set.
void FullVibrato(Player* player, Channel* ch);
void FullTonePortamento(Player* player, Channel* ch);
void FullMultiRetrig(Player* player, Channel* ch);
// The instrument's auto-vibrato of this tick, added to the channel's period offset.
void FullAutoVibrato(const Module* module, Channel* ch, const Instrument* instrument);

// First-tick and later-tick actions, looked up by effect number and volume-column nibble.
void FullRowEffects(Player* player, Channel* ch);
void FullTickEffects(Player* player, Channel* ch);

// The envelopes of one tick, and the key-off's rewind of a held volume envelope's counter.
void FullStepVolumeEnvelope(Channel* ch, const Instrument* instrument);
void FullStepPanEnvelope(Channel* ch, const Instrument* instrument);
void FullReleaseEnvelopes(Channel* ch, const Instrument* instrument);

// Fade-out, envelopes, auto-vibrato and the voice update: the end of every tick of a channel.
void FullFinishChannel(Player* player, Channel* ch);
void FullProcessRow(Player* player);
void FullProcessTick(Player* player);
void FullSequencerTick(Player* player);
