// The voice mixer with the other interpolations: none, cubic spline, 8-tap windowed sinc. They run
// through the same per-voice driver as the linear mixer, so positions, loops, ramps and ends are the
// same; only the value read at each position differs. The classic player never comes here.
//
// These kernels read frames on both sides of the position, beyond the one guard frame after a loop that
// the loader writes. So the driver is handed a stand-in sample whose data points to a tap source (the
// real frames and the loop), from which each kernel reads every frame through Tap: around loop ends it
// reads the loop's own continuation, and before the start or after the end of a sample, silence.
#include <atomic>
#include <cstdint>

#include "mixer/mixer.h"
#include "mixer/render_options.h"
#include "mixer/voice_mixing.h"

namespace {

using mixing::LoopBounds;
using mixing::TWO_POW_MINUS_31;

struct TapSource {
    const int16_t* data;
    LoopBounds b;
};

const TapSource& SourceOf(const int16_t* data) { return *reinterpret_cast<const TapSource*>(data); }

// Frame j read by a voice at whole position i: inside the loop, a tap past its end (or before the
// sample, for a loop that starts it) continues the loop, wrapped or mirrored for ping-pong; otherwise
// frames outside the sample are silence.
inline double Tap(const TapSource& s, int64_t j, int64_t i) {
    const LoopBounds& b = s.b;
    const bool inLoop = b.mode != LOOP_NONE && i < b.end;
    const int64_t limit = inLoop ? b.end : b.sampleEnd;
    if (j >= 0 && j < limit) return s.data[j];
    if (!inLoop || (j < 0 && i < b.start)) return 0.0;
    const int64_t period = b.mode == LOOP_FORWARD ? b.length : 2 * b.length;
    int64_t k = (j - b.start) % period;
    if (k < 0) k += period;
    return s.data[k < b.length ? b.start + k : b.start + period - 1 - k];
}

inline double Fraction(int64_t p) { return static_cast<double>(static_cast<uint32_t>(p) >> 1) * TWO_POW_MINUS_31; }

struct Nearest {
    static double At(const TapSource& s, int64_t p) {
        const int64_t i = p >> 32;
        return Tap(s, i, i);
    }
};

// Catmull-Rom through the frames at i - 1 .. i + 2.
struct Cubic {
    static double At(const TapSource& s, int64_t p) {
        const int64_t i = p >> 32;
        double y0, y1, y2, y3;
        if (i >= 1 && i + 2 < s.b.end && i + 2 < s.b.sampleEnd) {
            const int16_t* d = s.data + i;
            y0 = d[-1], y1 = d[0], y2 = d[1], y3 = d[2];
        } else {
            y0 = Tap(s, i - 1, i), y1 = Tap(s, i, i), y2 = Tap(s, i + 1, i), y3 = Tap(s, i + 2, i);
        }
        const double t = Fraction(p);
        return y1 + 0.5 * t * (y2 - y0 + t * (2.0 * y0 - 5.0 * y1 + 4.0 * y2 - y3 + t * (3.0 * (y1 - y2) + y3 - y0)));
    }
};

// The 8-tap filter: a sinc with its cutoff a little below the sample's Nyquist frequency, under a
// Blackman window, at SINC_PHASES fractions of a frame, each phase's taps scaled to sum to one. The
// table is computed with + - * / only, so it is the same on every platform.
constexpr int32_t SINC_TAPS = 8;
constexpr int32_t SINC_PHASE_BITS = 10;
constexpr int32_t SINC_PHASES = 1 << SINC_PHASE_BITS;
constexpr double SINC_CUTOFF = 0.94;  // of the sample's Nyquist frequency
constexpr double PI = 3.14159265358979323846;

// sin(pi x) by reduction to [-1/2, 1/2] and a Taylor series (error below 1e-15 there).
double SinPi(double x) {
    const double whole = static_cast<double>(static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5));
    double r = x - whole;  // within [-1/2, 1/2]
    const bool odd = (static_cast<int64_t>(whole) & 1) != 0;
    const double a = r * PI;
    const double a2 = a * a;
    double term = a;
    double sum = a;
    for (int n = 1; n < 12; ++n) {
        term = -term * a2 / static_cast<double>((2 * n) * (2 * n + 1));
        sum += term;
    }
    return odd ? -sum : sum;
}

// The taps of every phase, filled once by the first player that asks. Not a guarded static: the library
// links from C with the C library alone, so it keeps its own state word; the filler publishes the table
// with a release store, and a player that finds it being filled waits the moment that takes.
struct SincTable {
    float taps[SINC_PHASES][SINC_TAPS];
};
SincTable sincTable;
enum SincState : int32_t { SINC_EMPTY, SINC_FILLING, SINC_READY };
std::atomic<int32_t> sincState{SINC_EMPTY};

void FillSincTable() {
    for (int32_t phase = 0; phase < SINC_PHASES; ++phase) {
        const double t = static_cast<double>(phase) / SINC_PHASES;
        double row[SINC_TAPS];
        double sum = 0.0;
        for (int32_t k = 0; k < SINC_TAPS; ++k) {
            const double x = static_cast<double>(k - (SINC_TAPS / 2 - 1)) - t;  // frames from the position
            const double sinc = x == 0.0 ? SINC_CUTOFF : SinPi(SINC_CUTOFF * x) / (PI * x);
            const double w = (x + SINC_TAPS / 2.0) / SINC_TAPS;  // 0..1 across the window
            const double window = 0.42 - 0.5 * SinPi(2.0 * w + 0.5) + 0.08 * SinPi(4.0 * w + 0.5);
            row[k] = sinc * window;
            sum += row[k];
        }
        for (int32_t k = 0; k < SINC_TAPS; ++k) sincTable.taps[phase][k] = static_cast<float>(row[k] / sum);
    }
}

const SincTable& Sinc() {
    if (sincState.load(std::memory_order_acquire) == SINC_READY) return sincTable;
    int32_t expected = SINC_EMPTY;
    if (sincState.compare_exchange_strong(expected, SINC_FILLING, std::memory_order_acq_rel)) {
        FillSincTable();
        sincState.store(SINC_READY, std::memory_order_release);
    } else {
        while (sincState.load(std::memory_order_acquire) != SINC_READY) {
        }
    }
    return sincTable;
}

struct WindowedSinc {
    static double At(const TapSource& s, int64_t p) {
        const int64_t i = p >> 32;
        const float* taps = Sinc().taps[static_cast<uint32_t>(p) >> (32 - SINC_PHASE_BITS)];
        const int64_t first = i - (SINC_TAPS / 2 - 1);
        double sum = 0.0;
        if (first >= 0 && first + SINC_TAPS <= s.b.end && first + SINC_TAPS <= s.b.sampleEnd) {
            const int16_t* d = s.data + first;
            for (int32_t k = 0; k < SINC_TAPS; ++k) sum += static_cast<double>(d[k]) * taps[k];
        } else {
            for (int32_t k = 0; k < SINC_TAPS; ++k) sum += Tap(s, first + k, i) * taps[k];
        }
        return sum;
    }
};

inline int64_t Next(int64_t p, uint64_t step) {
    return static_cast<int64_t>((static_cast<uint64_t>(p) & ~uint64_t{1}) + step);
}

template <typename Read>
int64_t MixUnramped(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames, float left,
                    float right) {
    const TapSource& s = SourceOf(data);
    for (int32_t k = 0; k < frames; ++k) {
        const double v = Read::At(s, p);
        dest[0] = static_cast<float>(dest[0] + v * left);
        dest[1] = static_cast<float>(dest[1] + v * right);
        dest += 2;
        p = Next(p, step);
    }
    return p;
}

template <typename Read>
int64_t MixRamped(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames, double& left,
                  double& right, double leftStep, double rightStep) {
    const TapSource& s = SourceOf(data);
    for (int32_t k = 0; k < frames; ++k) {
        const double v = Read::At(s, p);
        dest[0] = static_cast<float>(dest[0] + v * left);
        dest[1] = static_cast<float>(dest[1] + v * right);
        left += leftStep;
        right += rightStep;
        dest += 2;
        p = Next(p, step);
    }
    return p;
}

template <typename Read>
void MixWith(Voice* voices, const MixSettings& mix, float* dest, int32_t frames) {
    for (int32_t i = 0; i < MIXED_VOICES; ++i) {
        Voice& v = voices[i];
        Sample* real = v.sample;
        if (real == nullptr) continue;
        if (real->data == nullptr) {
            AdvanceVoice(v, mix, dest, frames);
            continue;
        }
        TapSource source{real->data, mixing::BoundsOf(*real)};
        Sample standIn = *real;
        standIn.data = reinterpret_cast<int16_t*>(&source);
        v.sample = &standIn;
        mixing::MixVoice<MixUnramped<Read>, MixRamped<Read>, true>(v, mix, dest, frames);
        if (v.sample == &standIn) v.sample = real;
    }
}

}  // namespace

void MixVoicesInterpolated(Interpolation interpolation, Voice* voices, const MixSettings& mix, float* dest,
                           int32_t frames) {
    if (frames <= 0) return;
    switch (interpolation) {
        case INTERPOLATION_NONE: MixWith<Nearest>(voices, mix, dest, frames); break;
        case INTERPOLATION_CUBIC: MixWith<Cubic>(voices, mix, dest, frames); break;
        case INTERPOLATION_SINC: MixWith<WindowedSinc>(voices, mix, dest, frames); break;
        default: MixVoices(voices, mix, dest, frames); break;
    }
}
