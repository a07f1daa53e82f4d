// Pitch modulators: vibrato, tone portamento and the instrument's auto-vibrato.
#include "replay/internal.h"
#include "replay/pitch_tables.h"
#include "replay/replay.h"

void ApplyVibrato(Channel* channel) {
    const int32_t pos = channel->vibratoPos;
    // |sin| repeats every 32 positions; the phase never leaves -32..31, the mask only keeps it so.
    int32_t amount = VIBRATO_MAGNITUDE[(pos < 0 ? -pos : pos) & 31];
    amount = (amount * channel->vibratoDepth) >> 7;
    amount *= 4;
    channel->periodDelta = pos >= 0 ? -amount : amount;
    channel->updateFlags |= UPDATE_FREQUENCY;
}

void VibratoAdvance(Channel* channel) {
    // The phase wraps as a signed byte, then folds back into -32..31.
    int32_t pos = static_cast<int8_t>(static_cast<uint8_t>(channel->vibratoPos + channel->vibratoSpeed));
    if (pos > 31) pos -= 64;
    channel->vibratoPos = static_cast<int8_t>(pos);
}

void ApplyTonePortamento(Channel* channel) {
    const int32_t stepSize = channel->portaSpeed * 4;
    if (channel->period < channel->portaTarget) {
        channel->period += stepSize;
        if (channel->period > channel->portaTarget) channel->period = channel->portaTarget;
    } else if (channel->period > channel->portaTarget) {
        channel->period -= stepSize;
        if (channel->period < channel->portaTarget) channel->period = channel->portaTarget;
    }
    channel->updateFlags |= UPDATE_FREQUENCY;
}

// Auto-vibrato waveforms over a phase of 0..255, indexed by the instrument's vibrato type.
static int32_t SineWave(int32_t pos) { return AutoVibratoSine(pos); }
static int32_t SquareWave(int32_t pos) { return pos < 128 ? 64 : -64; }
static int32_t FallingRamp(int32_t pos) { return (128 - ((pos + 128) & 255)) >> 1; }
static int32_t RisingRamp(int32_t pos) { return (128 - ((384 - pos) & 255)) >> 1; }

using Waveform = int32_t (*)(int32_t pos);
static constexpr Waveform AUTO_VIBRATO_WAVES[] = {SineWave, SquareWave, FallingRamp, RisingRamp};

static int32_t AutoVibratoWave(uint8_t type, int32_t pos) {
    // A type without a waveform adds no auto-vibrato (its positions still advance).
    if (type >= sizeof AUTO_VIBRATO_WAVES / sizeof AUTO_VIBRATO_WAVES[0]) return 0;
    return AUTO_VIBRATO_WAVES[type](pos);
}

void ApplyAutoVibrato(Channel* channel, const Instrument* instrument) {
    const int32_t sweep = instrument->autoVibratoSweep;
    // Without depth the wave adds nothing (most instruments); its positions still advance below.
    if (instrument->autoVibratoDepth != 0) {
        int32_t w = AutoVibratoWave(instrument->autoVibratoType, channel->autoVibratoPos);
        w *= instrument->autoVibratoDepth;
        if (sweep != 0) w = w * channel->autoVibratoSweepPos / sweep;
        channel->periodDelta += w >> 6;
    }
    channel->autoVibratoSweepPos += 1;
    if (channel->autoVibratoSweepPos > sweep) channel->autoVibratoSweepPos = sweep;
    channel->autoVibratoPos += instrument->autoVibratoRate;
    if (channel->autoVibratoPos > 255) channel->autoVibratoPos -= 256;
    channel->updateFlags |= UPDATE_FREQUENCY;
}
