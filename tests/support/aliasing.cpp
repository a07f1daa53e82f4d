/*
 * Builds an XM song that holds one looped high sine note, and measures how much of a rendered
 * signal's energy lies outside its strongest spectral peak. AliasingSong fills a module spec and
 * hands it to the XM writer. AliasingDb windows the left channel of the output and runs an
 * in-place FFT on it. It then finds the peak bin above the lowest bins and splits the half
 * spectrum's energy into the tone around that peak and everything else.
 */
#include "tests/support/aliasing.h"

#include <cmath>
#include <complex>

#include "tools/xmwriter/xmwriter.h"

namespace xmt {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int32_t TONE_BINS = 6;  // bins either side of the peak counted as the tone (window main lobe)
constexpr int32_t DC_BINS = 4;    // the lowest bins are left out: a window's leak of any offset

// In-place iterative radix-2 forward transform (negative angle, no scaling), so a.size() must be a
// power of two. The first loop puts the input into bit-reversed order. Each later stage of
// doubling length combines pairs of half-blocks, using a twiddle wk that starts at 1 and is
// multiplied by w = e^(-2πi/len) once per butterfly.
void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    // j is kept as the bit reversal of i by reversed increment: clear the run of set top bits,
    // then set the next one. With n = 8, i = 1, 2, 3 give j = 4, 2, 6.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        // Swapping only when i < j exchanges each pair once; a second swap would undo it.
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * PI / static_cast<double>(len);
        const std::complex<double> w(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk(1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

}  // namespace

std::vector<uint8_t> AliasingSong() {
    xmw::ModuleSpec spec;
    spec.name = "aliasing";
    spec.channels = 2;
    spec.speed = 6;
    spec.bpm = 125;
    spec.orders = {0};
    xmw::InstrumentSpec tone;
    tone.name = "high sine";
    xmw::SampleSpec sample;
    sample.sixteenBit = true;
    // A whole number of cycles makes the loop end continue the sine's phase, so the loop joint
    // adds no step that would show up as extra spectral energy.
    constexpr int32_t FRAMES = 1000;  // 300 whole cycles
    for (int32_t i = 0; i < FRAMES; ++i)
        sample.frames.push_back(static_cast<int16_t>(std::lround(20000.0 * std::sin(2.0 * PI * 0.3 * i))));
    sample.loop = xmw::FORWARD_LOOP;
    sample.loopStart = 0;
    sample.loopLength = FRAMES;
    sample.pan = 128;
    tone.samples.push_back(sample);
    spec.instruments.push_back(tone);
    xmw::PatternSpec pattern;
    pattern.rows = 64;
    pattern.cells.resize(64 * 2);
    constexpr uint8_t C6 = 73;  // 49 is C-4
    // Only row 0 of channel 0 holds a note (C6, instrument 1, other fields zero); with no later
    // cells the note sounds through the rest of the pattern.
    xmw::At(pattern, 0, 0, 2) = {C6, 1, 0, 0, 0};
    spec.patterns.push_back(pattern);
    return xmw::WriteXm(spec);
}

// Reads interleaved[2 * i], the left channel, so interleaved needs 2 * frames values. frames must
// be a power of two for Fft.
double AliasingDb(const std::vector<float>& interleaved, int32_t frames) {
    std::vector<std::complex<double>> a(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
        const double x = static_cast<double>(i) / frames;
        // Four-term Blackman-Harris window over x in [0, 1). Its low sidelobes keep the tone's
        // leakage out of the bins counted as rest.
        const double window = 0.35875 - 0.48829 * std::cos(2 * PI * x) + 0.14128 * std::cos(4 * PI * x) -
                              0.01168 * std::cos(6 * PI * x);
        a[static_cast<size_t>(i)] = interleaved[2 * static_cast<size_t>(i)] * window;
    }
    Fft(a);
    const int32_t half = frames / 2;
    int32_t peak = DC_BINS;
    // Only bins below frames / 2 are searched, since a real input's upper half mirrors the lower.
    // The search starts at DC_BINS so an offset cannot win as the peak.
    for (int32_t k = DC_BINS; k < half; ++k)
        if (std::norm(a[static_cast<size_t>(k)]) > std::norm(a[static_cast<size_t>(peak)])) peak = k;
    double tone = 0.0;
    double rest = 0.0;
    for (int32_t k = DC_BINS; k < half; ++k) {
        const double e = std::norm(a[static_cast<size_t>(k)]);
        (std::abs(k - peak) <= TONE_BINS ? tone : rest) += e;
    }
    // The 1e-30 terms keep silent input from dividing by or taking the log of zero. If rest is
    // 1e-6 of tone, the result is -60 dB; lower is cleaner.
    return 10.0 * std::log10((rest + 1e-30) / (tone + 1e-30));
}

}  // namespace xmt
