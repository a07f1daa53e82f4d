// The instrument's auto-vibrato under the full effect set, as the original tracker runs it: the phase
// steps before it is read, the depth sweeps in by a whole step per tick while the key is held, and the
// waveform moves the sounding period by up to the instrument's depth in period units, the same way
// on both frequency tables.
#include "replay/full_internal.h"
#include "replay/replay.h"

namespace {

constexpr int32_t AMPLITUDE_SHIFT = 8;  // the running depth is kept in 8.8 fixed point
constexpr int32_t WAVE_SHIFT = 2;       // the waveform's -64..64 is read as -256..256
constexpr int32_t PRODUCT_SHIFT = 16;   // wave times 8.8 depth, back to period units (rounding down)
constexpr uint8_t HALF_PHASE = 128;
constexpr int32_t WAVE_PEAK = 64;
constexpr int32_t RAMP_MASK = 127;

// -64 sin(2 pi i / 256), rounded: the sine falls first, so the pitch rises first.
constexpr int8_t SINE[256] = {
    0, -2, -3, -5, -6, -8, -9, -11, -12, -14, -16, -17, -19, -20, -22, -23,
    -24, -26, -27, -29, -30, -32, -33, -34, -36, -37, -38, -39, -41, -42, -43, -44,
    -45, -46, -47, -48, -49, -50, -51, -52, -53, -54, -55, -56, -56, -57, -58, -59,
    -59, -60, -60, -61, -61, -62, -62, -62, -63, -63, -63, -64, -64, -64, -64, -64,
    -64, -64, -64, -64, -64, -64, -63, -63, -63, -62, -62, -62, -61, -61, -60, -60,
    -59, -59, -58, -57, -56, -56, -55, -54, -53, -52, -51, -50, -49, -48, -47, -46,
    -45, -44, -43, -42, -41, -39, -38, -37, -36, -34, -33, -32, -30, -29, -27, -26,
    -24, -23, -22, -20, -19, -17, -16, -14, -12, -11, -9, -8, -6, -5, -3, -2,
    0, 2, 3, 5, 6, 8, 9, 11, 12, 14, 16, 17, 19, 20, 22, 23,
    24, 26, 27, 29, 30, 32, 33, 34, 36, 37, 38, 39, 41, 42, 43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 56, 57, 58, 59,
    59, 60, 60, 61, 61, 62, 62, 62, 63, 63, 63, 64, 64, 64, 64, 64,
    64, 64, 64, 64, 64, 64, 63, 63, 63, 62, 62, 62, 61, 61, 60, 60,
    59, 59, 58, 57, 56, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
    45, 44, 43, 42, 41, 39, 38, 37, 36, 34, 33, 32, 30, 29, 27, 26,
    24, 23, 22, 20, 19, 17, 16, 14, 12, 11, 9, 8, 6, 5, 3, 2,
};

int32_t SineWave(uint8_t phase) { return SINE[phase]; }
int32_t SquareWave(uint8_t phase) { return phase >= HALF_PHASE ? WAVE_PEAK : -WAVE_PEAK; }
// The ramps climb (or fall) through half the phase, wrapping from one peak to the other.
int32_t RisingRamp(uint8_t phase) { return (((phase >> 1) + WAVE_PEAK) & RAMP_MASK) - WAVE_PEAK; }
int32_t FallingRamp(uint8_t phase) { return ((WAVE_PEAK - (phase >> 1)) & RAMP_MASK) - WAVE_PEAK; }

using Waveform = int32_t (*)(uint8_t phase);
// By the instrument's vibrato type; any larger type plays the sine.
constexpr Waveform WAVEFORMS[] = {SineWave, SquareWave, RisingRamp, FallingRamp};

Waveform WaveOf(uint8_t type) {
    return type < sizeof WAVEFORMS / sizeof WAVEFORMS[0] ? WAVEFORMS[type] : SineWave;
}

// The depth this tick, in 8.8: a sweep adds depth / sweep each tick until it passes the full depth.
// A key released during the sweep leaves only one step of depth (the sweep stops growing).
int32_t SweptDepth(Channel* ch, const Instrument* instrument) {
    FullChannelState& fx = ch->fx;
    if (!fx.autoVibratoSweeping) return fx.autoVibratoDepth;
    const int32_t full = instrument->autoVibratoDepth << AMPLITUDE_SHIFT;
    if (instrument->autoVibratoSweep == 0) {
        fx.autoVibratoSweeping = false;
        fx.autoVibratoDepth = full;
        return full;
    }
    const int32_t step = full / instrument->autoVibratoSweep;
    if (ch->keyOff != 0) return step;
    int32_t depth = fx.autoVibratoDepth + step;
    if ((depth >> AMPLITUDE_SHIFT) > instrument->autoVibratoDepth) {
        depth = full;
        fx.autoVibratoSweeping = false;
    }
    fx.autoVibratoDepth = depth;
    return depth;
}

}  // namespace

void FullAutoVibrato(const Module* module, Channel* ch, const Instrument* instrument) {
    if (instrument->autoVibratoDepth == 0) return;
    const int32_t depth = SweptDepth(ch, instrument);
    ch->fx.autoVibratoPhase = static_cast<uint8_t>(ch->fx.autoVibratoPhase + instrument->autoVibratoRate);
    const int32_t wave = WaveOf(instrument->autoVibratoType)(ch->fx.autoVibratoPhase) * (1 << WAVE_SHIFT);
    const int32_t periods = (wave * depth) >> PRODUCT_SHIFT;
    // The linear rule counts the voice's period offset the other way round.
    ch->periodDelta += HasLinearTable(module) ? -periods : periods;
    ch->updateFlags |= UPDATE_FREQUENCY;
}
