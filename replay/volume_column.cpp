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

// By the high nibble of the volume-column byte.
static constexpr VolumeCommand FIRST_TICK[16] = {
    nullptr,                // 0x0
    SetVolume,              // 0x1
    SetVolume,              // 0x2
    SetVolume,              // 0x3
    SetVolume,              // 0x4
    SetVolume,              // 0x5 (0x50 only)
    VolumeDown,             // 0x6
    VolumeUp,               // 0x7
    VolumeDown,             // 0x8
    VolumeUp,               // 0x9
    SetVibratoSpeed,        // 0xA
    SetVibratoDepth,        // 0xB
    SetPan,                 // 0xC
    PanLeft,                // 0xD
    PanRight,               // 0xE
    PrepareTonePortamento,  // 0xF
};

// 0x6x and 0x7x slide on every tick; 0x8x and 0x9x on the first only.
static constexpr VolumeCommand LATER_TICKS[16] = {
    nullptr,             // 0x0
    nullptr,             // 0x1
    nullptr,             // 0x2
    nullptr,             // 0x3
    nullptr,             // 0x4
    nullptr,             // 0x5
    VolumeDown,          // 0x6
    VolumeUp,            // 0x7
    nullptr,             // 0x8
    nullptr,             // 0x9
    nullptr,             // 0xA
    VibratoTick,         // 0xB
    nullptr,             // 0xC
    PanLeft,             // 0xD
    PanRight,            // 0xE
    TonePortamentoTick,  // 0xF
};

void ApplyVolumeColumn(Channel* channel, uint8_t volume) {
    const VolumeCommand command = FIRST_TICK[volume >> 4];
    if (command != nullptr) command(channel, volume);
}

void ApplyVolumeColumnTick(Channel* channel, uint8_t volume) {
    const VolumeCommand command = LATER_TICKS[volume >> 4];
    if (command != nullptr) command(channel, volume);
}

void SlidePan(Channel* channel, int32_t delta) {
    const int32_t pan = ClampInt(channel->pan, -PAN_SLIDE_LIMIT, PAN_SLIDE_LIMIT) + delta;
    channel->pan = ClampInt(pan, -PAN_SLIDE_LIMIT, PAN_SLIDE_LIMIT);
    channel->updateFlags |= UPDATE_PAN;
}
