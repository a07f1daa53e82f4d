// First-tick actions of the effect column, looked up by effect number. Effects without an entry do
// nothing on the first tick.
#include "replay/internal.h"
#include "replay/replay.h"

using RowEffect = void (*)(Player* player, Channel* channel, uint8_t param);

static uint8_t Hi(uint8_t b) { return b >> 4; }
static uint8_t Lo(uint8_t b) { return b & 0x0F; }

static void PortamentoUp(Player*, Channel* channel, uint8_t p) {
    if (p != 0) channel->portaUpMemory = p;
}

static void PortamentoDown(Player*, Channel* channel, uint8_t p) {
    if (p != 0) channel->portaDownMemory = p;
}

static void TonePortamento(Player*, Channel* channel, uint8_t p) {
    if (p != 0) channel->portaSpeed = p;
    channel->portaTarget = channel->notePeriod;
    // The note in this cell slides toward its pitch instead of restarting the sample.
    channel->updateFlags &= static_cast<uint8_t>(~UPDATE_TRIGGER);
}

static void Vibrato(Player*, Channel* channel, uint8_t p) {
    if (Hi(p) != 0) channel->vibratoSpeed = Hi(p);
    if (Lo(p) != 0) channel->vibratoDepth = Lo(p);
    ApplyVibrato(channel);
}

static void VibratoVolumeSlide(Player*, Channel* channel, uint8_t p) {
    if (p != 0) channel->volumeSlideMemory = p;
    ApplyVibrato(channel);
}

static void SetPanning(Player*, Channel* channel, uint8_t p) {
    channel->pan = p;
    channel->updateFlags |= UPDATE_PAN;
}

static void VolumeSlideMemory(Player*, Channel* channel, uint8_t p) {
    if (p != 0) channel->volumeSlideMemory = p;
}

static void PatternBreak(Player* player, Channel*, uint8_t p) {
    Module* module = player->module;
    // The digits are taken as decimal without checking them: 0x1A is row 20.
    const int32_t row = 10 * Hi(p) + Lo(p);
    module->nextRow = row > 63 ? 0 : row;
    module->nextOrder = module->order + 1 >= module->songLength ? 0 : module->order + 1;
}

static void FineVolumeUp(Player*, Channel* channel, uint8_t p) {
    if (Lo(p) != 0) channel->fineVolumeUpMemory = Lo(p);
    channel->volume = ClampInt(channel->volume + channel->fineVolumeUpMemory, INT32_MIN, 64);
    channel->updateFlags |= UPDATE_VOLUME;
}

static void PatternDelay(Player* player, Channel*, uint8_t p) {
    player->module->patternDelayTicks = Lo(p) * player->module->speed;
}

// Sub-commands of effect 14, by the parameter's high nibble.
static constexpr RowEffect EXTENDED[16] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0x0 .. 0x7
    nullptr, nullptr, FineVolumeUp, nullptr, nullptr, nullptr, PatternDelay, nullptr,  // 0x8 .. 0xF
};

static void Extended(Player* player, Channel* channel, uint8_t p) {
    const RowEffect effect = EXTENDED[Hi(p)];
    if (effect != nullptr) effect(player, channel, p);
}

static void SetSpeedOrTempo(Player* player, Channel*, uint8_t p) {
    if (p < 32) {
        player->module->speed = p;
    } else {
        SetBpm(player, p);
    }
}

static void SetGlobalVolume(Player* player, Channel* channel, uint8_t p) {
    player->module->globalVolume = p > 64 ? 64 : p;
    channel->updateFlags |= UPDATE_VOLUME;
}

// Effect 20 (key-off) is handled with note 255 before the envelopes run, so it has no entry here.
static constexpr RowEffect ROW_EFFECTS[] = {
    nullptr,             // 0 arpeggio: later ticks only
    PortamentoUp,        // 1
    PortamentoDown,      // 2
    TonePortamento,      // 3
    Vibrato,             // 4
    nullptr,             // 5 only keeps the cell from latching
    VibratoVolumeSlide,  // 6
    nullptr,             // 7
    SetPanning,          // 8
    nullptr,             // 9
    VolumeSlideMemory,   // 10
    nullptr,             // 11
    nullptr,             // 12
    PatternBreak,        // 13
    Extended,            // 14
    SetSpeedOrTempo,     // 15
    SetGlobalVolume,     // 16
};

void ApplyRowEffect(Player* player, Channel* channel, uint8_t effect, uint8_t param) {
    if (effect >= sizeof ROW_EFFECTS / sizeof ROW_EFFECTS[0]) return;
    const RowEffect action = ROW_EFFECTS[effect];
    if (action != nullptr) action(player, channel, param);
}
