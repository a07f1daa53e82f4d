#include "tools/compose/synth.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace compose {

namespace {

constexpr int TABLE_BITS = 12;
constexpr int TABLE_SIZE = 1 << TABLE_BITS;
constexpr int QUARTER = TABLE_SIZE / 4;
constexpr int64_t PI_Q30 = 3373259426;  // pi * 2^30, rounded

// sin(2 pi i / TABLE_SIZE) for 0 <= i <= QUARTER, Q30, from the Taylor series in fixed point. Every
// step is an integer operation, so the table is the same everywhere.
int64_t QuarterSineQ30(int i) {
    const int64_t x = (2 * PI_Q30 * i) / TABLE_SIZE;
    const int64_t x2 = (x * x) >> 30;
    int64_t term = x;
    int64_t sum = x;
    for (int k = 1; k < 12; ++k) {
        term = -((term * x2) >> 30) / ((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

int32_t RoundQ30ToQ15(int64_t v) {
    return v >= 0 ? static_cast<int32_t>((v + (1 << 14)) >> 15) : -static_cast<int32_t>((-v + (1 << 14)) >> 15);
}

// One full turn plus a guard entry for the interpolation; built from the quarter by symmetry so that
// the halves mirror exactly.
const std::array<int32_t, TABLE_SIZE + 1>& SineTable() {
    static const std::array<int32_t, TABLE_SIZE + 1> table = [] {
        std::array<int32_t, TABLE_SIZE + 1> t{};
        for (int i = 0; i <= QUARTER; ++i) {
            const int32_t v = RoundQ30ToQ15(QuarterSineQ30(i));
            t[i] = v;
            t[2 * QUARTER - i] = v;
            t[2 * QUARTER + i] = -v;
            t[(4 * QUARTER - i)] = -v;
        }
        t[0] = 0;
        t[2 * QUARTER] = 0;
        t[TABLE_SIZE] = 0;
        return t;
    }();
    return table;
}

}  // namespace

int32_t Sine(uint32_t phase) {
    const auto& t = SineTable();
    const uint32_t index = phase >> (32 - TABLE_BITS);
    const int32_t fraction = static_cast<int32_t>((phase >> (16 - TABLE_BITS)) & 0xFFFF);
    const int32_t a = t[index];
    const int32_t b = t[index + 1];
    return a + static_cast<int32_t>((static_cast<int64_t>(b - a) * fraction) >> 16);
}

uint32_t PeriodicPhase(uint32_t halfTurns, uint32_t n, uint32_t period) {
    // Reduced modulo two periods first (a whole number of turns), which keeps the shift in range.
    const uint64_t m = (static_cast<uint64_t>(halfTurns) * n) % (2ull * period);
    return static_cast<uint32_t>((m << 31) / period);
}

uint32_t PhaseStep(int64_t milliHz, int32_t rate) {
    return static_cast<uint32_t>((static_cast<uint64_t>(milliHz) << 32) / (static_cast<uint64_t>(rate) * 1000));
}

uint32_t NextRandom(Random& random) {
    uint32_t x = random.state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    random.state = x;
    return x;
}

int32_t WhiteNoise(Random& random) { return static_cast<int32_t>(NextRandom(random) >> 16) - 32768; }

Decay MakeDecay(int64_t timeConstantFrames) { return Decay{DECAY_FULL, timeConstantFrames < 1 ? 1 : timeConstantFrames}; }

int64_t StepDecay(Decay& decay) {
    const int64_t level = decay.level;
    decay.level -= decay.level / decay.timeConstant;
    return level;
}

int32_t Scale(int32_t value, int64_t levelQ30) { return static_cast<int32_t>((value * levelQ30) >> 30); }

Lowpass MakeLowpass(int32_t cutoffHz, int32_t rate) {
    // The RC filter's coefficient w / (1 + w) with w = 2 pi fc / rate, in Q16: always below 1, so even a
    // corner near the rate keeps something of the filter.
    const int64_t w = int64_t{411775} * cutoffHz / rate;
    int64_t c = (w << 16) / (65536 + w);
    if (c < 1) c = 1;
    return Lowpass{0, static_cast<int32_t>(c)};
}

int32_t RunLowpass(Lowpass& filter, int32_t input) {
    filter.state += static_cast<int32_t>((static_cast<int64_t>(input - filter.state) * filter.coefficient) >> 16);
    return filter.state;
}

int32_t RunHighpass(Lowpass& filter, int32_t input) { return input - RunLowpass(filter, input); }

int32_t SoftClip(int32_t value) {
    const int64_t limit = UNIT + UNIT / 2;
    int64_t x = value;
    if (x > limit) x = limit;
    if (x < -limit) x = -limit;
    return static_cast<int32_t>(x - (x * x * x * 4) / (int64_t{27} << 30));
}

void FadeOutTail(std::vector<int32_t>& signal, int frames) {
    const int n = static_cast<int>(signal.size());
    if (frames > n) frames = n;
    for (int i = 0; i < frames; ++i) {
        const int k = n - frames + i;
        signal[k] = static_cast<int32_t>(static_cast<int64_t>(signal[k]) * (frames - 1 - i) / frames);
    }
}

std::vector<int16_t> To8Bit(const std::vector<int32_t>& signal, int peak) {
    int64_t m = 0;
    for (int32_t v : signal) m = std::max<int64_t>(m, std::llabs(v));
    std::vector<int16_t> out(signal.size(), 0);
    if (m == 0) return out;
    for (size_t i = 0; i < signal.size(); ++i) {
        const int64_t v = static_cast<int64_t>(signal[i]) * peak;
        out[i] = static_cast<int16_t>(v >= 0 ? (2 * v + m) / (2 * m) : (2 * v - m) / (2 * m));
    }
    return out;
}

}  // namespace compose
