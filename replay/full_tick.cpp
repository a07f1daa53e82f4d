// The later ticks of a row under the full effect set (and the repeats of a delayed row): the volume
// column's and the effect's per-tick actions, each looked up in its own table.
#include "replay/full_internal.h"
#include "replay/replay.h"

namespace {

using FullEffect = void (*)(Player* player, Channel* ch, uint8_t param);
using FullColumnCommand = void (*)(Player* player, Channel* ch, uint8_t column);

// The arpeggio's step on a tick, looked up by the ticks left in the row (as the original tracker counts
// them down), modulo 256: 0 the base note, 1 the high nibble's, 2 the low nibble's. The original's
// table holds 16 ticks (0 1 2 repeating); above speed 16 it reads on into the bytes that follow it
// in memory (the vibrato's sine table, then other data), where a 0 plays the base note, a 1 the high
// nibble and any other byte the low nibble. Those readings are spelled out here.
constexpr int32_t ARPEGGIO_LOOKUP_MASK = 0xFF;
constexpr char ARPEGGIO_STEPS[] =
    "01201201201201200222222222222222"
    "22222222222222221000000012020200"
    "02200201020222002022122202200000"
    "20000010000000000000000000000000"
    "00000000000000000000000000000000"
    "00220021000000000020000000000000"
    "00000000000000000000222200000000"
    "00000000000000000000002222222222";
static_assert(sizeof ARPEGGIO_STEPS == ARPEGGIO_LOOKUP_MASK + 2);

void ColumnSlideDown(Player*, Channel* ch, uint8_t column) { FullSetVolume(ch, ch->fx.baseVolume - Lo(column)); }
void ColumnSlideUp(Player*, Channel* ch, uint8_t column) { FullSetVolume(ch, ch->fx.baseVolume + Lo(column)); }

void ColumnVibrato(Player* player, Channel* ch, uint8_t column) {
    if (Lo(column) != 0) ch->fx.vibratoDepth = Lo(column);
    FullVibrato(player, ch);
}

void ColumnPanLeft(Player*, Channel* ch, uint8_t column) {
    // A slide by 0, or past the left edge, lands on 0.
    const int32_t pan = ch->pan - Lo(column);
    FullSetPan(ch, Lo(column) == 0 || pan < 0 ? 0 : pan);
}

void ColumnPanRight(Player*, Channel* ch, uint8_t column) {
    FullSetPan(ch, ClampInt(ch->pan + Lo(column), 0, FULL_PAN_MAX));
}

void ColumnTonePortamento(Player* player, Channel* ch, uint8_t) { FullTonePortamento(player, ch); }

constexpr FullColumnCommand COLUMN_LATER_TICKS[16] = {
    nullptr, nullptr,       nullptr,        nullptr,        nullptr,       nullptr,
    ColumnSlideDown, ColumnSlideUp, nullptr, nullptr,       nullptr,       ColumnVibrato,
    nullptr, ColumnPanLeft, ColumnPanRight, ColumnTonePortamento,
};

int32_t TicksLeft(const Module* module) { return module->speed - module->tick; }

void Arpeggio(Player* player, Channel* ch, uint8_t p) {
    const int32_t step = ARPEGGIO_STEPS[TicksLeft(player->module) & ARPEGGIO_LOOKUP_MASK] - '0';
    if (step == 0) {
        ch->fx.outPeriod = ch->period;
    } else {
        const int32_t semitones = step == 1 ? Hi(p) : Lo(p);
        ch->fx.outPeriod = FullNearestNotePeriod(player->module, ch, ch->period, semitones);
    }
}

void PortaUp(Player*, Channel* ch, uint8_t p) { SlidePeriodUp(ch, &ch->fx.portaUpSpeed, p, PORTA_UNIT); }

void PortaDown(Player*, Channel* ch, uint8_t p) { SlidePeriodDown(ch, &ch->fx.portaDownSpeed, p, PORTA_UNIT); }

void TonePortamento(Player* player, Channel* ch, uint8_t) { FullTonePortamento(player, ch); }

void Vibrato(Player* player, Channel* ch, uint8_t p) {
    if (p != 0) {
        if (Lo(p) != 0) ch->fx.vibratoDepth = Lo(p);
        if (Hi(p) != 0) ch->fx.vibratoSpeed = static_cast<uint8_t>(Hi(p) << 2);
    }
    FullVibrato(player, ch);
}

void VolumeSlide(Player*, Channel* ch, uint8_t p) {
    if (p == 0) p = ch->fx.volumeSlideSpeed;
    ch->fx.volumeSlideSpeed = p;
    // A non-zero high nibble slides up and the low nibble is then ignored.
    FullSetVolume(ch, Hi(p) == 0 ? ch->fx.baseVolume - p : ch->fx.baseVolume + Hi(p));
}

void TonePortamentoVolume(Player* player, Channel* ch, uint8_t p) {
    FullTonePortamento(player, ch);
    VolumeSlide(player, ch, p);
}

void VibratoVolume(Player* player, Channel* ch, uint8_t p) {
    FullVibrato(player, ch);
    VolumeSlide(player, ch, p);
}

void Tremolo(Player*, Channel* ch, uint8_t p) {
    static constexpr uint8_t SINE[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                         224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                         212, 197, 180, 161, 141, 120, 97,  74,  49,  24};
    if (p != 0) {
        if (Lo(p) != 0) ch->fx.tremoloDepth = Lo(p);
        if (Hi(p) != 0) ch->fx.tremoloSpeed = static_cast<uint8_t>(Hi(p) << 2);
    }
    const uint8_t pos = ch->fx.tremoloPos;
    int32_t amount = (pos >> 2) & 31;
    switch ((ch->fx.waveControl >> 4) & 3) {
        case 0: amount = SINE[amount]; break;
        // The ramp takes its sign from the vibrato phase, as the original tracker does.
        case 1:
            amount = static_cast<uint8_t>(static_cast<int8_t>(ch->fx.vibratoPos) < 0 ? ~(amount << 3) : amount << 3);
            break;
        default: amount = 255; break;
    }
    amount = (amount * ch->fx.tremoloDepth) >> 6;
    const int32_t v = static_cast<int8_t>(pos) < 0 ? ch->fx.baseVolume - amount : ch->fx.baseVolume + amount;
    // Only what sounds changes; the slides keep working on the volume before the tremolo.
    ch->volume = ClampInt(v, 0, FULL_VOLUME_MAX);
    ch->fx.tremoloPos = static_cast<uint8_t>(pos + ch->fx.tremoloSpeed);
}

void GlobalVolumeSlide(Player* player, Channel* ch, uint8_t p) {
    if (p == 0) p = ch->fx.globalVolumeSlideSpeed;
    ch->fx.globalVolumeSlideSpeed = p;
    Module* module = player->module;
    const int32_t v = Hi(p) == 0 ? module->globalVolume - p : module->globalVolume + Hi(p);
    module->globalVolume = ClampInt(v, 0, FULL_VOLUME_MAX);
}

void KeyOffAtTick(Player* player, Channel* ch, uint8_t p) {
    if (player->module->tick == (p & 31)) FullKeyOff(player, ch);
}

void PanSlide(Player*, Channel* ch, uint8_t p) {
    if (p == 0) p = ch->fx.panSlideSpeed;
    ch->fx.panSlideSpeed = p;
    FullSetPan(ch, ClampInt(Hi(p) == 0 ? ch->pan - p : ch->pan + Hi(p), 0, FULL_PAN_MAX));
}

void MultiRetrig(Player* player, Channel* ch, uint8_t) { FullMultiRetrig(player, ch); }

void Tremor(Player*, Channel* ch, uint8_t p) {
    if (p == 0) p = ch->fx.tremorParam;
    ch->fx.tremorParam = p;
    uint8_t on = ch->fx.tremorPos & 0x80;
    uint8_t left = static_cast<uint8_t>((ch->fx.tremorPos & 0x7F) - 1);
    if (static_cast<int8_t>(left) < 0) {
        // The on phase lasts x + 1 ticks, the off phase y + 1.
        if (on != 0) {
            on = 0, left = Lo(p);
        } else {
            on = 0x80, left = Hi(p);
        }
    }
    ch->fx.tremorPos = static_cast<uint8_t>(on | (left & 0x7F));
    ch->volume = on != 0 ? ch->fx.baseVolume : 0;
}

void Retrigger(Player* player, Channel* ch, uint8_t x) {
    if (x == 0) return;
    if (player->module->tick % x == 0) {
        FullStartNote(player, ch, 0, 0, 0);
        FullRestartEnvelopes(ch);
    }
}

void NoteCut(Player* player, Channel* ch, uint8_t x) {
    if (player->module->tick == x) FullSetVolume(ch, 0);
}

void NoteDelay(Player* player, Channel* ch, uint8_t x) {
    if (player->module->tick != x) return;
    FullStartNote(player, ch, ch->fx.cellNote, 0, 0);
    if (ch->fx.cellInstrument != 0) FullRestoreVolume(ch);
    FullRestartEnvelopes(ch);
    const uint8_t column = ch->fx.volumeColumn;
    if (column >= 0x10 && column <= 0x50) FullSetVolume(ch, column - 0x10);
    // The voice takes the column's pan only when the tick already sends it a pan: a note that
    // starts or an instrument number; a delayed key-off alone leaves the voice where it was.
    if (Hi(column) == 0xC) {
        if (ch->fx.cellInstrument != 0) {
            FullSetPan(ch, Lo(column) << 4);
        } else {
            FullSetPanUnsent(ch, Lo(column) << 4);
        }
    }
}

constexpr FullEffect EXTENDED_LATER_TICKS[16] = {
    nullptr, nullptr, nullptr, nullptr, nullptr,  nullptr,   nullptr, nullptr,
    nullptr, Retrigger, nullptr, nullptr, NoteCut, NoteDelay, nullptr, nullptr,
};

void Extended(Player* player, Channel* ch, uint8_t p) {
    const FullEffect action = EXTENDED_LATER_TICKS[Hi(p)];
    if (action != nullptr) action(player, ch, Lo(p));
}

constexpr FullEffect LATER_TICKS[FX_COUNT] = {
    Arpeggio, PortaUp,  PortaDown, TonePortamento, Vibrato, TonePortamentoVolume,   // 0 .. 5
    VibratoVolume, Tremolo, nullptr, nullptr, VolumeSlide, nullptr,                 // 6 .. B
    nullptr, nullptr, Extended, nullptr, nullptr, GlobalVolumeSlide,                // C .. H
    nullptr, nullptr, KeyOffAtTick, nullptr, nullptr, nullptr,                      // I .. N
    nullptr, PanSlide, nullptr, MultiRetrig, nullptr, Tremor,                       // O .. T
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                           // U .. Z
};

}  // namespace

void FullTickEffects(Player* player, Channel* ch) {
    const FullColumnCommand column = COLUMN_LATER_TICKS[Hi(ch->fx.volumeColumn)];
    if (column != nullptr) column(player, ch, ch->fx.volumeColumn);
    const uint8_t effect = ch->fx.effect;
    if ((effect == FX_ARPEGGIO && ch->fx.param == 0) || effect >= FX_COUNT) return;
    const FullEffect action = LATER_TICKS[effect];
    if (action != nullptr) action(player, ch, ch->fx.param);
}

void FullProcessTick(Player* player) {
    const int32_t count = ProcessedChannelCount(player->module);
    for (int32_t i = 0; i < count; ++i) {
        Channel* ch = &player->channels[i];
        ch->updateFlags = 0;
        FullTickEffects(player, ch);
    }
    // As on a row's first tick: a global volume slide sounds in every channel of its tick.
    for (int32_t i = 0; i < count; ++i) FullFinishChannel(player, &player->channels[i]);
}
