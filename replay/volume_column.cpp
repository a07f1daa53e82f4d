// The volume column: first-tick and later-tick actions, looked up by the byte's high nibble.
#include "replay/internal.h"
#include "replay/replay.h"

using VolumeCommand = void (*)(Channel* channel, uint8_t volume);

static uint8_t Lo(uint8_t b) { return b & 0x0F; }

static void SetVolume(Channel* channel, uint8_t b) {
    // 0x10..0x50 set 0..64; 0x51..0x5F are no command.
    if (b > 0x50) return;
    channel->volume = b - 0x10;
    channel->updateFlags |= UPDATE_VOLUME;
}

static void VolumeDown(Channel* channel, uint8_t b) {
    channel->volume = ClampInt(channel->volume - Lo(b), 0, INT32_MAX);
    channel->updateFlags |= UPDATE_VOLUME;
}

static void VolumeUp(Channel* channel, uint8_t b) {
    channel->volume = ClampInt(channel->volume + Lo(b), INT32_MIN, 64);
    channel->updateFlags |= UPDATE_VOLUME;
}

static void SetVibratoSpeed(Channel* channel, uint8_t b) { channel->vibratoSpeed = Lo(b); }

static void SetVibratoDepth(Channel* channel, uint8_t b) { channel->vibratoDepth = Lo(b); }

static void VibratoTick(Channel* channel, uint8_t b) {
    channel->vibratoDepth = Lo(b);
    ApplyVibrato(channel);
    VibratoAdvance(channel);
}

static void SetPan(Channel* channel, uint8_t b) {
    channel->pan = Lo(b) * 16;
    channel->updateFlags |= UPDATE_PAN;
}

static void PanLeft(Channel* channel, uint8_t b) { SlidePan(channel, -Lo(b)); }

static void PanRight(Channel* channel, uint8_t b) { SlidePan(channel, Lo(b)); }

static void PrepareTonePortamento(Channel* channel, uint8_t b) {
    if (Lo(b) != 0) channel->portaSpeed = static_cast<uint8_t>(Lo(b) * 16);
    channel->portaTarget = channel->notePeriod;
    channel->updateFlags &= static_cast<uint8_t>(~UPDATE_TRIGGER);
}

static void TonePortamentoTick(Channel* channel, uint8_t) { ApplyTonePortamento(channel); }

static constexpr VolumeCommand FIRST_TICK[16] = {
    nullptr,         SetVolume,       SetVolume,       SetVolume,       SetVolume,      SetVolume,
    VolumeDown,      VolumeUp,        VolumeDown,      VolumeUp,        SetVibratoSpeed, SetVibratoDepth,
    SetPan,          PanLeft,         PanRight,        PrepareTonePortamento};

static constexpr VolumeCommand LATER_TICKS[16] = {
    nullptr,   nullptr,     nullptr, nullptr, nullptr, nullptr, VolumeDown, VolumeUp,
    nullptr,   nullptr,     nullptr, VibratoTick, nullptr, PanLeft, PanRight, TonePortamentoTick};

void ApplyVolumeColumn(Channel* channel, uint8_t volume) {
    const VolumeCommand command = FIRST_TICK[volume >> 4];
    if (command != nullptr) command(channel, volume);
}

void ApplyVolumeColumnTick(Channel* channel, uint8_t volume) {
    const VolumeCommand command = LATER_TICKS[volume >> 4];
    if (command != nullptr) command(channel, volume);
}

void SlidePan(Channel* channel, int32_t delta) {
    channel->pan = ClampInt(ClampInt(channel->pan, -PAN_SLIDE_LIMIT, PAN_SLIDE_LIMIT) + delta, -PAN_SLIDE_LIMIT,
                            PAN_SLIDE_LIMIT);
    channel->updateFlags |= UPDATE_PAN;
}
