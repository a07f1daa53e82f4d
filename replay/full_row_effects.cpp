// First-tick actions of the full effect set: the volume column, then the effect column, each looked
// up in its own table.
#include "replay/full_internal.h"
#include "replay/replay.h"

namespace {

using FullEffect = void (*)(Player* player, Channel* ch, uint8_t param);
// A first-tick volume command also yields the byte the multi-retrigger then looks at.
using FullColumnCommand = uint8_t (*)(Channel* ch, uint8_t column);

constexpr uint8_t VOLUME_COLUMN_BASE = 0x10;

uint8_t ColumnNothing(Channel*, uint8_t column) { return column; }

uint8_t ColumnSetVolume(Channel* ch, uint8_t column) {
    const int32_t volume = column - VOLUME_COLUMN_BASE > FULL_VOLUME_MAX ? FULL_VOLUME_MAX : column - VOLUME_COLUMN_BASE;
    FullSetVolume(ch, volume);
    return static_cast<uint8_t>(volume);
}

uint8_t ColumnFineDown(Channel* ch, uint8_t column) {
    FullSetVolume(ch, ch->fx.baseVolume - Lo(column));
    return static_cast<uint8_t>(ch->fx.baseVolume);
}

uint8_t ColumnFineUp(Channel* ch, uint8_t column) {
    FullSetVolume(ch, ch->fx.baseVolume + Lo(column));
    return static_cast<uint8_t>(ch->fx.baseVolume);
}

uint8_t ColumnVibratoSpeed(Channel* ch, uint8_t column) {
    const uint8_t speed = static_cast<uint8_t>(Lo(column) << 2);
    if (speed != 0) ch->fx.vibratoSpeed = speed;
    return speed;
}

uint8_t ColumnSetPan(Channel* ch, uint8_t column) {
    FullSetPan(ch, Lo(column) << 4);
    return static_cast<uint8_t>(ch->pan);
}

constexpr FullColumnCommand COLUMN_FIRST_TICK[16] = {
    ColumnNothing,  ColumnSetVolume, ColumnSetVolume,    ColumnSetVolume,  // 0x0 .. 0x3
    ColumnSetVolume, ColumnSetVolume, ColumnNothing,     ColumnNothing,    // 0x4 .. 0x7
    ColumnFineDown, ColumnFineUp,    ColumnVibratoSpeed, ColumnNothing,    // 0x8 .. 0xB
    ColumnSetPan,   ColumnNothing,   ColumnNothing,      ColumnNothing,    // 0xC .. 0xF
};

void SetPan(Player*, Channel* ch, uint8_t p) { FullSetPan(ch, p); }

void PositionJump(Player* player, Channel*, uint8_t p) {
    player->full.jumpOrder = static_cast<int16_t>(p - 1);
    player->full.positionJump = true;
    player->full.breakRow = 0;
    player->full.orderJump = true;
}

void SetVolume(Player*, Channel* ch, uint8_t p) { FullSetVolume(ch, p); }

void PatternBreak(Player* player, Channel*, uint8_t p) {
    player->full.orderJump = true;
    const int32_t row = Hi(p) * 10 + Lo(p);
    player->full.breakRow = static_cast<int16_t>(row <= 63 ? row : 0);
}

void SetSpeed(Player* player, Channel*, uint8_t p) {
    if (p >= 32) {
        SetBpm(player, p);
    } else if (p != 0) {
        // Speed 0 would stop the song for good; it is left out.
        player->module->speed = p;
    }
}

void SetGlobalVolume(Player* player, Channel*, uint8_t p) {
    player->module->globalVolume = p > FULL_VOLUME_MAX ? FULL_VOLUME_MAX : p;
}

// Moves one envelope to a tick: the point it lies on or after, and the running value there, so that the
// next step outputs the value at that tick.
void SetEnvelopeTick(int32_t tick, const EnvelopePoint* points, int32_t pointCount, int32_t* point,
                     int32_t* envTick, int32_t* fixed, int32_t* value, int32_t* step, uint8_t* done) {
    const int32_t count = ClampInt(pointCount, 0, ENVELOPE_LOADED_POINTS);
    if (count < 1) return;
    *done = 0;
    int32_t p = 0;
    while (p + 1 < count && points[p + 1].tick <= tick) ++p;
    const int32_t y0 = points[p].value > 64 ? 64 : points[p].value;
    if (p + 1 >= count || tick == points[p].tick) {
        // On a point: the next step arrives there. Past the last point the counter has gone by every
        // point, so the value holds there without reaching a point (nor a loop that ends on it) again.
        *point = p;
        *envTick = tick > points[p].tick ? tick : points[p].tick;
        *fixed = y0 << 16;
        *value = y0;
        *step = 0;
        return;
    }
    const int32_t t0 = points[p].tick;
    const int32_t t1 = points[p + 1].tick;
    const int32_t y1 = points[p + 1].value > 64 ? 64 : points[p + 1].value;
    *step = t1 == t0 ? 0 : ((y1 << 16) - (y0 << 16)) / (t1 - t0);
    *point = p + 1;
    *envTick = tick;
    *fixed = (y0 << 16) + *step * (tick - t0 - 1);
    *value = *fixed >> 16;
}

void SetEnvelopePosition(Player* player, Channel* ch, uint8_t p) {
    const Instrument* in = FullInstrument(player->module, ch->fx.envelopeInstrument);
    if ((in->volumeEnvelopeFlags & 1) != 0) {
        SetEnvelopeTick(p, in->volumeEnvelope, in->volumePointCount, &ch->volEnvPoint, &ch->volEnvTick,
                        &ch->volEnvFixed, &ch->volEnvValue, &ch->volEnvStep, &ch->volEnvDone);
    }
    // The panning envelope follows only when the volume envelope has its sustain on, as the original
    // tracker tests the wrong flag there.
    if ((in->volumeEnvelopeFlags & 2) != 0 && (in->panEnvelopeFlags & 1) != 0) {
        SetEnvelopeTick(p, in->panEnvelope, in->panPointCount, &ch->panEnvPoint, &ch->panEnvTick,
                        &ch->panEnvFixed, &ch->panEnvValue, &ch->panEnvStep, &ch->panEnvDone);
    }
}

void ExtraFinePorta(Player*, Channel* ch, uint8_t p) {
    if (Hi(p) == 1) SlidePeriodUp(ch, &ch->fx.extraFinePortaUpSpeed, Lo(p), EXTRA_FINE_UNIT);
    if (Hi(p) == 2) SlidePeriodDown(ch, &ch->fx.extraFinePortaDownSpeed, Lo(p), EXTRA_FINE_UNIT);
}

// Extended sub-commands on the first tick; x is the low nibble.
void FinePortaUp(Player*, Channel* ch, uint8_t x) { SlidePeriodUp(ch, &ch->fx.finePortaUpSpeed, x, PORTA_UNIT); }

void FinePortaDown(Player*, Channel* ch, uint8_t x) { SlidePeriodDown(ch, &ch->fx.finePortaDownSpeed, x, PORTA_UNIT); }

void Glissando(Player*, Channel* ch, uint8_t x) { ch->fx.glissando = x; }
void VibratoWave(Player*, Channel* ch, uint8_t x) { ch->fx.waveControl = (ch->fx.waveControl & 0xF0) | x; }
void TremoloWave(Player*, Channel* ch, uint8_t x) {
    ch->fx.waveControl = static_cast<uint8_t>((x << 4) | (ch->fx.waveControl & 0x0F));
}

void PatternLoop(Player* player, Channel* ch, uint8_t x) {
    if (x == 0) {
        ch->fx.loopRow = static_cast<uint8_t>(player->module->row);
    } else if (ch->fx.loopCount == 0) {
        ch->fx.loopCount = x;
        player->full.breakRow = ch->fx.loopRow;
        player->full.loopJump = true;
    } else if (--ch->fx.loopCount > 0) {
        player->full.breakRow = ch->fx.loopRow;
        player->full.loopJump = true;
    }
}

void FineVolumeUp(Player*, Channel* ch, uint8_t x) {
    if (x == 0) x = ch->fx.fineVolumeUpSpeed;
    ch->fx.fineVolumeUpSpeed = x;
    FullSetVolume(ch, ch->fx.baseVolume + x);
}

void FineVolumeDown(Player*, Channel* ch, uint8_t x) {
    if (x == 0) x = ch->fx.fineVolumeDownSpeed;
    ch->fx.fineVolumeDownSpeed = x;
    FullSetVolume(ch, ch->fx.baseVolume - x);
}

// A note cut at tick 0 acts at once; later ticks are the tick processing's.
void NoteCutNow(Player*, Channel* ch, uint8_t x) {
    if (x == 0) FullSetVolume(ch, 0);
}

void PatternDelay(Player* player, Channel*, uint8_t x) {
    if (player->full.delayLeft == 0) player->full.delayRows = static_cast<uint8_t>(x + 1);
}

constexpr FullEffect EXTENDED_FIRST_TICK[16] = {
    nullptr,     FinePortaUp,  FinePortaDown, Glissando,  VibratoWave,    nullptr,        PatternLoop,
    TremoloWave, nullptr,      nullptr,       FineVolumeUp, FineVolumeDown, NoteCutNow,   nullptr,
    PatternDelay, nullptr,
};

void Extended(Player* player, Channel* ch, uint8_t p) {
    const FullEffect action = EXTENDED_FIRST_TICK[Hi(p)];
    if (action != nullptr) action(player, ch, Lo(p));
}

constexpr FullEffect FIRST_TICK[FX_COUNT] = {
    nullptr,          nullptr,   nullptr,      nullptr,  nullptr,  nullptr,  // 0 .. 5
    nullptr,          nullptr,   SetPan,       nullptr,  nullptr,  PositionJump,  // 6 .. B
    SetVolume,        PatternBreak, Extended,  SetSpeed, SetGlobalVolume, nullptr,  // C .. H
    nullptr,          nullptr,   nullptr,      SetEnvelopePosition, nullptr, nullptr,  // I .. N
    nullptr,          nullptr,   nullptr,      nullptr,  nullptr,  nullptr,  // O .. T (R below)
    nullptr,          nullptr,   nullptr,      ExtraFinePorta, nullptr, nullptr,  // U .. Z
};

void MultiRetrigSetup(Player* player, Channel* ch, uint8_t p, uint8_t columnResult) {
    if (Lo(p) != 0) ch->fx.retrigSpeed = Lo(p);
    if (Hi(p) != 0) ch->fx.retrigVolume = Hi(p);
    // Without a volume-column result the first retrigger count already runs on the first tick.
    if (columnResult == 0) FullMultiRetrig(player, ch);
}

}  // namespace

void FullRowEffects(Player* player, Channel* ch) {
    const uint8_t columnResult = COLUMN_FIRST_TICK[Hi(ch->fx.volumeColumn)](ch, ch->fx.volumeColumn);
    const uint8_t effect = ch->fx.effect;
    const uint8_t param = ch->fx.param;
    if ((effect == FX_ARPEGGIO && param == 0) || effect >= FX_COUNT) return;
    if (effect == FX_MULTI_RETRIG) {
        MultiRetrigSetup(player, ch, param, columnResult);
        return;
    }
    const FullEffect action = FIRST_TICK[effect];
    if (action != nullptr) action(player, ch, param);
}
