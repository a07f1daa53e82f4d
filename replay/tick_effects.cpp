// Later-tick actions of the effect column, looked up by effect number. Effects without an entry act on
// the first tick only, or not at all.
#include "replay/internal.h"
#include "replay/replay.h"

using TickEffect = void (*)(Player* player, Channel* channel, uint8_t param);

void VolumeSlide(Channel* channel) {
    // A non-zero high nibble wins and the low nibble is then ignored.
    const uint8_t m = channel->volumeSlideMemory;
    // With memory 0x52 the volume rises by 5, up to 64; with 0x05 it falls by 5, not below 0.
    if ((m >> 4) != 0) {
        channel->volume = ClampInt(channel->volume + (m >> 4), INT32_MIN, 64);
    } else if ((m & 0x0F) != 0) {
        channel->volume = ClampInt(channel->volume - (m & 0x0F), 0, INT32_MAX);
    }
}

static void Arpeggio(Player* player, Channel* channel, uint8_t p) {
    const Module* module = player->module;
    if (p == 0) return;
    // The pitch cycles every three ticks: t = 0 plays the note, t = 1 adds the high nibble's
    // semitones and t = 2 the low nibble's, each 64 linear period units. Param 0x47 at tick 4
    // gives t = 1 and periodDelta = 256.
    const int32_t t = module->tick % 3;
    // Only the linear table has semitone steps of fixed size in the period.
    if (HasLinearTable(module)) {
        if (t == 1) channel->periodDelta = 64 * (p >> 4);
        if (t == 2) channel->periodDelta = 64 * (p & 0x0F);
    }
    // Without a linear table periodDelta stays 0 from ProcessTickChannel, so the note plays
    // unshifted.
    channel->updateFlags |= UPDATE_FREQUENCY;
}

static void PortamentoUp(Player*, Channel* channel, uint8_t) {
    channel->periodDelta = 0;
    // Each tick lowers the period by four times the remembered speed, stopping at 56: speed 3
    // takes 1000 to 988.
    channel->period = ClampInt(channel->period - 4 * channel->portaUpMemory, 56, INT32_MAX);
    channel->updateFlags |= UPDATE_FREQUENCY;
}

static void PortamentoDown(Player*, Channel* channel, uint8_t) {
    channel->periodDelta = 0;
    // Clamping before the addition makes the result stop at PERIOD_LIMIT: a period within 4 *
    // portaDownMemory of the limit lands exactly on it.
    channel->period = ClampInt(channel->period, INT32_MIN, PERIOD_LIMIT - 4 * channel->portaDownMemory) +
                      4 * channel->portaDownMemory;
    channel->updateFlags |= UPDATE_FREQUENCY;
}

// The param is ignored on later ticks; speeds come from the memories that the first tick's effects
// fill.
static void TonePortamento(Player*, Channel* channel, uint8_t) {
    channel->periodDelta = 0;
    ApplyTonePortamento(channel);
}

static void Vibrato(Player*, Channel* channel, uint8_t) {
    ApplyVibrato(channel);
    VibratoAdvance(channel);
}

static void VibratoVolumeSlide(Player*, Channel* channel, uint8_t) {
    ApplyVibrato(channel);
    VibratoAdvance(channel);
    VolumeSlide(channel);
    channel->updateFlags |= UPDATE_VOLUME;
}

static void VolumeSlideTick(Player*, Channel* channel, uint8_t) {
    VolumeSlide(channel);
    channel->updateFlags |= UPDATE_VOLUME;
}

static constexpr TickEffect TICK_EFFECTS[] = {
    Arpeggio,            // 0
    PortamentoUp,        // 1
    PortamentoDown,      // 2
    TonePortamento,      // 3
    Vibrato,             // 4
    nullptr,             // 5
    VibratoVolumeSlide,  // 6
    nullptr,             // 7
    nullptr,             // 8
    nullptr,             // 9
    VolumeSlideTick,     // 10
};

void ApplyTickEffect(Player* player, Channel* channel, uint8_t effect, uint8_t param) {
    // Effects numbered past 10 have no later-tick action, and this check keeps them from indexing
    // past the table.
    if (effect >= sizeof TICK_EFFECTS / sizeof TICK_EFFECTS[0]) return;
    const TickEffect action = TICK_EFFECTS[effect];
    if (action != nullptr) action(player, channel, param);
}
