/*
 * Renders drum, bass, melodic and effect instruments as fixed-point signals and packages each as
 * an instrument spec. Each public builder fills a Signal frame by frame from synth.h oscillators,
 * decays, filters and noise, then hands it to MakeSample and WithSample, and may add envelopes,
 * fadeout and vibrato. Looped instruments render an attack followed by a steady stretch that ends
 * exactly at the sample end, and the loop covers that stretch. The steadiness comes either from
 * GuardedLevel driving attack-only parts to zero, or from partials that make whole (or half) turns
 * over the loop length. Label builds a named instrument with no sample.
 */
#include "tools/compose/instruments.h"

#include <utility>
#include <vector>

#include "tools/compose/synth.h"

namespace compose {

namespace {

using Signal = std::vector<int32_t>;

// Loop settings for MakeSample; the defaults give an unlooped sample.
struct Looping {
    xmw::LoopType type = xmw::NO_LOOP;
    uint32_t start = 0;
    uint32_t length = 0;
};

// Builds one sample spec: the signal goes through To8Bit with `peak`, and the fields of `loop` are
// copied into the spec's loop type, start and length, counted in frames.
xmw::SampleSpec MakeSample(const char* name, const Signal& signal, int8_t relativeNote, uint8_t volume,
                           uint8_t pan, Looping loop = {}, int peak = 127) {
    xmw::SampleSpec s;
    s.name = name;
    s.frames = To8Bit(signal, peak);
    s.relativeNote = relativeNote;
    s.volume = volume;
    s.pan = pan;
    s.loop = loop.type;
    s.loopStart = loop.start;
    s.loopLength = loop.length;
    return s;
}

xmw::InstrumentSpec WithSample(const char* name, xmw::SampleSpec sample) {
    xmw::InstrumentSpec ins;
    ins.name = name;
    ins.samples.push_back(std::move(sample));
    return ins;  // the note map is all zeros: every note plays the one sample
}

// Builds an envelope from (tick, value) points. Bit 1 of the flags is always set, bit 2 is added
// when a sustain point index is given, and bit 4 when a loop start is given. Each index refers to
// a position in `points`, and loopEnd is read only when loopStart is given.
xmw::EnvelopeSpec Envelope(std::vector<std::pair<uint16_t, uint16_t>> points, int sustain = -1, int loopStart = -1,
                           int loopEnd = -1) {
    xmw::EnvelopeSpec e;
    e.points = std::move(points);
    e.flags = 1;
    if (sustain >= 0) {
        e.flags |= 2;
        e.sustain = static_cast<uint8_t>(sustain);
    }
    if (loopStart >= 0) {
        e.flags |= 4;
        e.loopStart = static_cast<uint8_t>(loopStart);
        e.loopEnd = static_cast<uint8_t>(loopEnd);
    }
    return e;
}

// Amplitude of harmonic k under a gentle low-pass with its corner at harmonic `corner` (Q8): 1/k for a
// saw-like spectrum, rolled off as corner^2 / (corner^2 + k^2). Q15.
int32_t SawHarmonic(int k, int64_t cornerQ8) {
    // Example: with a corner of 3 (768 in Q8), harmonic 1 gets UNIT*9/(1*10), which is 0.9 of
    // UNIT, and harmonic 3 gets UNIT*9/(3*18), which is UNIT/6.
    const int64_t c2 = cornerQ8 * cornerQ8;                // Q16
    const int64_t k2 = static_cast<int64_t>(k) * k << 16;  // Q16
    return static_cast<int32_t>((int64_t{UNIT} * c2) / (k * (c2 + k2)));
}

// Sum of harmonics 1..amps.size() of a waveform with `cycle` frames per turn, at frame n.
int32_t HarmonicSum(const std::vector<int32_t>& amps, uint32_t n, uint32_t cycle) {
    int64_t sum = 0;
    // Harmonic k asks PeriodicPhase for 2k half-turns, which is k whole turns per cycle, so the
    // sum repeats exactly every `cycle` frames. The amps and Sine are both treated as Q15, and the
    // shift by 15 brings the product back to Q15.
    for (size_t k = 1; k <= amps.size(); ++k)
        sum += static_cast<int64_t>(amps[k - 1]) * Sine(PeriodicPhase(static_cast<uint32_t>(2 * k), n, cycle));
    return static_cast<int32_t>(sum >> 15);
}

// Level of a decaying attack that must be exactly 0 from frame `end` on, so that the looped tail that
// follows is steady: the decay is faded out linearly over the last `guard` frames.
int64_t GuardedLevel(int64_t level, int i, int end, int guard) {
    // Example: with end 1536 and guard 256, frame 1408 gives level*128/256, half the level, and
    // every frame from 1536 on gives 0.
    if (i >= end) return 0;
    if (i >= end - guard) return level * (end - i) / guard;
    return level;
}

// A square wave of a given frequency, as used by metallic cymbal sounds.
struct Square {
    uint32_t phase;
    uint32_t step;
};
int32_t RunSquare(Square& s) {
    s.phase += s.step;
    // The top bit of the 32-bit phase picks the sign, so each wave is a square of full UNIT height
    // and the step sets its frequency.
    return (s.phase & 0x80000000u) ? -UNIT : UNIT;
}

// Six detuned squares, band-passed high: the metal of hats and cymbals.
struct Metal {
    Square squares[6];
    Lowpass highpass1;
    Lowpass highpass2;
};
Metal MakeMetal(int32_t rate) {
    // Six frequencies, in millihertz, each turned into a phase step at this rate.
    static const int64_t MILLI_HZ[6] = {317000, 471000, 573000, 810000, 837000, 1240000};
    Metal m{};
    for (int i = 0; i < 6; ++i) m.squares[i] = Square{0, PhaseStep(MILLI_HZ[i], rate)};
    m.highpass1 = MakeLowpass(6500, rate);
    m.highpass2 = MakeLowpass(6500, rate);
    return m;
}
int32_t RunMetal(Metal& m) {
    int32_t sum = 0;
    // Each square is divided by 6 before it is added, so the sum of six ±UNIT values stays within
    // ±UNIT.
    for (Square& s : m.squares) sum += RunSquare(s) / 6;
    // Two filter stages in series, both built at 6500, sharpen the cut made on the square mix.
    return RunHighpass(m.highpass2, RunHighpass(m.highpass1, sum));
}

Signal HatSignal(int frames, int64_t decayFrames, uint32_t seed) {
    // The rate matches the relative note of 24 that ClosedHat and OpenHat pass to MakeSample.
    const int32_t rate = RateForRelativeNote(24);
    Random rng{seed};
    Metal metal = MakeMetal(rate);
    Lowpass noiseHigh = MakeLowpass(5500, rate);
    Decay amp = MakeDecay(decayFrames);
    Signal s(frames);
    for (int i = 0; i < frames; ++i) {
        const int32_t noise = RunHighpass(noiseHigh, WhiteNoise(rng));
        // Mixes metal and filtered noise in a 3:4 ratio; dividing by 7 keeps unity gain.
        const int32_t v = (RunMetal(metal) * 3 + noise * 4) / 7;
        s[i] = Scale(v, StepDecay(amp));
    }
    // The hats do not loop, so the last fifth of the frames is faded out to end on silence.
    FadeOutTail(s, frames / 5);
    return s;
}

}  // namespace

xmw::InstrumentSpec Kick() {
    const int32_t rate = RateForRelativeNote(12);
    const int n = 5200;
    Random rng{0x6b1c4e37};
    Decay pitch = MakeDecay(520);
    Decay amp = MakeDecay(2600);
    Decay click = MakeDecay(50);
    Lowpass clickTone = MakeLowpass(2500, rate);
    uint32_t phase = 0;
    Signal s(n);
    for (int i = 0; i < n; ++i) {
        // Glide: the frequency starts above 46000 millihertz by 120000 times the pitch decay level
        // (read as Q30) and falls toward 46000 as that level decays.
        const int64_t milliHz = 46000 + ((120000 * StepDecay(pitch)) >> 30);
        phase += PhaseStep(milliHz, rate);
        int32_t tone = Scale(Sine(phase), StepDecay(amp)) * 7 / 5;
        // A 24-frame linear fade-in so that the first frame starts at zero.
        if (i < 24) tone = tone * i / 24;
        // A short burst of low-passed noise that dies away within about 50 frames gives the beater
        // click.
        const int32_t c = Scale(RunLowpass(clickTone, WhiteNoise(rng)), StepDecay(click)) / 3;
        // The tone is boosted by 7/5 and the click is added on top, so SoftClip bounds peaks that
        // can pass UNIT.
        s[i] = SoftClip(tone + c);
    }
    FadeOutTail(s, 400);
    return WithSample("kick", MakeSample("kick", s, 12, 64, 128));
}

xmw::InstrumentSpec Snare() {
    const int32_t rate = RateForRelativeNote(12);
    const int n = 4600;
    Random rng{0x2f9a55c1};
    Decay tone1 = MakeDecay(900);
    Decay tone2 = MakeDecay(500);
    Decay noiseAmp = MakeDecay(1700);
    Lowpass high = MakeLowpass(900, rate);
    Lowpass soft = MakeLowpass(6000, rate);
    const uint32_t step1 = PhaseStep(185000, rate);
    const uint32_t step2 = PhaseStep(330000, rate);
    uint32_t p1 = 0;
    uint32_t p2 = 0;
    Signal s(n);
    for (int i = 0; i < n; ++i) {
        p1 += step1;
        p2 += step2;
        // Two fixed-pitch sines decaying at different rates, weighted 11/20 and 3/10, form the
        // drum body.
        const int32_t body = Scale(Sine(p1), StepDecay(tone1)) * 11 / 20 + Scale(Sine(p2), StepDecay(tone2)) * 3 / 10;
        // Noise goes through the high-pass stage built at 900 and then a low-pass built at 6000,
        // with its own longer decay.
        const int32_t noise = Scale(RunLowpass(soft, RunHighpass(high, WhiteNoise(rng))), StepDecay(noiseAmp));
        s[i] = SoftClip(body + noise * 9 / 10);
    }
    FadeOutTail(s, 400);
    return WithSample("snare", MakeSample("snare", s, 12, 52, 136));
}

xmw::InstrumentSpec ClosedHat() {
    return WithSample("closed hat", MakeSample("closed hat", HatSignal(2400, 520, 0x51d0a3e9), 24, 40, 160));
}

xmw::InstrumentSpec OpenHat() {
    return WithSample("open hat", MakeSample("open hat", HatSignal(10000, 3600, 0x0badc0de), 24, 34, 96));
}

xmw::InstrumentSpec Crash() {
    // A bright attack, then a steady band of noise that the ping-pong loop sustains while the volume
    // envelope lets it ring out. Reversed noise is still noise, and the turn is seamless in value.
    const int32_t rate = RateForRelativeNote(24);
    const int attack = 2400;
    const int loopLength = 4096;
    const int n = attack + loopLength;
    Random rng{0x7e3779b9};
    Metal metal = MakeMetal(rate);
    Lowpass high = MakeLowpass(3500, rate);
    Decay burst = MakeDecay(900);
    Signal s(n);
    int64_t level = 0;
    for (int i = 0; i < n; ++i) {
        // Level follows the burst decay only during the attack. Afterwards it keeps its last
        // value, so the whole loop region is scaled by one constant.
        if (i < attack) level = (DECAY_FULL * 45) / 100 + (StepDecay(burst) * 55) / 100;
        const int32_t v = (RunHighpass(high, WhiteNoise(rng)) * 3 + RunMetal(metal)) / 4;
        s[i] = Scale(v, level);
    }
    xmw::InstrumentSpec ins = WithSample(
        "crash", MakeSample("crash", s, 24, 40, 104,
                            Looping{xmw::PINGPONG_LOOP, static_cast<uint32_t>(attack), static_cast<uint32_t>(loopLength)}));
    // There is no sustain point, so the envelope falls to 0 at tick 260 even while the key is
    // held.
    ins.volumeEnvelope = Envelope({{0, 64}, {8, 50}, {40, 30}, {100, 14}, {180, 5}, {260, 0}});
    ins.fadeout = 80;
    return ins;
}

xmw::InstrumentSpec Tom() {
    const int32_t rate = RateForRelativeNote(12);
    const int n = 6400;
    Random rng{0x3c6ef372};
    Decay pitch = MakeDecay(1500);
    Decay amp = MakeDecay(2600);
    Decay upper = MakeDecay(900);
    Decay click = MakeDecay(60);
    Lowpass clickTone = MakeLowpass(3000, rate);
    uint32_t p1 = 0;
    uint32_t p2 = 0;
    Signal s(n);
    for (int i = 0; i < n; ++i) {
        // Like the kick, the pitch glides down to 92000 millihertz, here from up to 70000
        // millihertz higher with a slower decay.
        const int64_t milliHz = 92000 + ((70000 * StepDecay(pitch)) >> 30);
        p1 += PhaseStep(milliHz, rate);
        // A second sine at 1.58 times the body frequency, with a faster decay and a quarter of the
        // level, adds an inharmonic upper partial.
        p2 += PhaseStep(milliHz * 158 / 100, rate);
        int32_t body = Scale(Sine(p1), StepDecay(amp)) + Scale(Sine(p2), StepDecay(upper)) / 4;
        if (i < 16) body = body * i / 16;
        const int32_t c = Scale(RunLowpass(clickTone, WhiteNoise(rng)), StepDecay(click)) / 4;
        s[i] = SoftClip(body + c);
    }
    FadeOutTail(s, 500);
    return WithSample("tom", MakeSample("tom", s, 12, 44, 128));
}

xmw::InstrumentSpec Bass() {
    // A bright pluck that darkens over 24 cycles into the one cycle that loops.
    const int cycle = 64;
    // Frames 0..1535 are the attack and frames 1536..1599 are the single looped cycle.
    const int attack = cycle * 24;
    const int n = attack + cycle;
    const int harmonics = 28;
    Decay bright = MakeDecay(420);
    Signal s(n);
    std::vector<int32_t> amps(harmonics);
    for (int i = 0; i < n; ++i) {
        // The brightness decay is forced to 0 from frame `attack` on, so every looped frame uses
        // the same corner.
        const int64_t e = GuardedLevel(StepDecay(bright), i, attack, 256);
        // The corner runs from 3 harmonics (768 in Q8) up to 17 when the decay level is full
        // (1<<30). Once the level reaches 0 it rests at 3.
        const int64_t corner = 3 * 256 + ((14 * 256 * e) >> 30);  // Q8
        // All harmonics are recomputed every frame because the corner changes each frame during
        // the attack.
        for (int k = 1; k <= harmonics; ++k) amps[k - 1] = SawHarmonic(k, corner);
        amps[0] += UNIT / 3;  // a rounder fundamental
        s[i] = HarmonicSum(amps, static_cast<uint32_t>(i), cycle);
    }
    xmw::InstrumentSpec ins = WithSample(
        "bass", MakeSample("bass", s, 12, 44, 128,
                           Looping{xmw::FORWARD_LOOP, static_cast<uint32_t>(attack), static_cast<uint32_t>(cycle)}));
    // The sustain index 2 holds the point at (40, 44) while the key is down. The fall to 0 at tick
    // 46 and the fadeout act after release.
    ins.volumeEnvelope = Envelope({{0, 64}, {4, 58}, {40, 44}, {46, 0}}, 2);
    ins.fadeout = 1024;
    return ins;
}

xmw::InstrumentSpec Lead() {
    const int cycle = 64;
    const int attack = cycle * 10;
    const int n = attack + cycle;
    const int harmonics = 24;
    Decay bright = MakeDecay(200);
    Signal s(n);
    std::vector<int32_t> amps(harmonics);
    for (int i = 0; i < n; ++i) {
        const int64_t e = GuardedLevel(StepDecay(bright), i, attack, 128);
        // The corner moves from 7 harmonics toward 14 with the brightness level and settles at 7
        // in the loop.
        const int64_t corner = 7 * 256 + ((7 * 256 * e) >> 30);
        for (int k = 1; k <= harmonics; ++k) {
            const int32_t a = SawHarmonic(k, corner);
            amps[k - 1] = (k % 2 == 1) ? a : a * 2 / 5;  // odd harmonics lead: a hollow, pulse-like tone
        }
        s[i] = HarmonicSum(amps, static_cast<uint32_t>(i), cycle);
    }
    xmw::InstrumentSpec ins = WithSample(
        "lead", MakeSample("lead", s, 12, 44, 120,
                           Looping{xmw::FORWARD_LOOP, static_cast<uint32_t>(attack), static_cast<uint32_t>(cycle)}));
    // Sustain at point 3 holds (60, 44). The envelope rises from 0 over 3 ticks, so notes start
    // softly.
    ins.volumeEnvelope = Envelope({{0, 0}, {3, 64}, {12, 52}, {60, 44}, {70, 0}}, 3);
    ins.fadeout = 600;
    // Vibrato settings are passed into the spec as given. The sweep, depth and rate are left to
    // the player to interpret.
    ins.vibratoType = 0;
    ins.vibratoSweep = 40;
    ins.vibratoDepth = 10;
    ins.vibratoRate = 20;
    return ins;
}

namespace {

// A detuned ensemble of saw-like voices over `period` frames, each voice making a whole (or, for
// ping-pong loops, half-whole) number of turns per period; voice v has halfTurns[v] half-turns per
// harmonic step. `preroll` frames come before the period and mirror its start.
struct Ensemble {
    std::vector<uint32_t> halfTurns;  // per voice, for the first harmonic
    std::vector<int32_t> weights;     // per voice, Q15
    int harmonics;
    int64_t cornerQ8;
    bool cosinePhase;  // symmetric about the loop ends: what a ping-pong loop needs
};

Signal RenderEnsemble(const Ensemble& e, int period, int preroll, uint32_t seed) {
    Random rng{seed};
    const size_t voices = e.halfTurns.size();
    // One random phase offset and one random sign per voice and harmonic pair. The seed fixes
    // them, so the same seed always renders the same signal.
    std::vector<uint32_t> offsets(voices * e.harmonics);
    std::vector<int32_t> signs(voices * e.harmonics);
    for (size_t i = 0; i < offsets.size(); ++i) {
        offsets[i] = NextRandom(rng);
        // Two draws are taken per slot, so the order of the draws decides which value goes where;
        // changing it changes the sound for a given seed.
        signs[i] = (NextRandom(rng) & 1) ? 1 : -1;
    }
    Signal s(period + preroll);
    for (int i = 0; i < period + preroll; ++i) {
        // Shifted by two periods: a whole number of turns for every partial, so the pre-roll is the
        // same waveform run backwards in time.
        const uint32_t n = static_cast<uint32_t>(i - preroll + 2 * period);
        int64_t sum = 0;
        for (size_t v = 0; v < voices; ++v) {
            for (int k = 1; k <= e.harmonics; ++k) {
                const uint32_t phase = PeriodicPhase(e.halfTurns[v] * k, n, period);
                const size_t slot = v * e.harmonics + (k - 1);
                // Cosine mode uses only a random sign, which keeps each partial even about the
                // period ends. Sine mode uses a random phase offset instead.
                const int32_t wave = e.cosinePhase ? Cosine(phase) * signs[slot] : Sine(phase + offsets[slot]);
                // Each partial's saw weight is scaled by its voice weight; both are Q15, hence the
                // shift by 15.
                const int64_t amp = (static_cast<int64_t>(SawHarmonic(k, e.cornerQ8)) * e.weights[v]) >> 15;
                sum += amp * wave;
            }
        }
        s[i] = static_cast<int32_t>(sum >> 15);
    }
    return s;
}

}  // namespace

xmw::InstrumentSpec Pad() {
    // 127, 128 and 129 turns in 8192 frames: a chorus that beats twice a second and loops seamlessly.
    const int period = 8192;
    const int preroll = 256;
    // The half-turn counts 254, 256 and 258 give 127, 128 and 129 whole turns. The outer voices
    // are at 8/10 weight, with 10 harmonics and a corner of 4.
    const Ensemble e{{254, 256, 258}, {UNIT * 8 / 10, UNIT, UNIT * 8 / 10}, 10, 4 * 256, false};
    const Signal s = RenderEnsemble(e, period, preroll, 0x9e3779b9);
    xmw::InstrumentSpec ins = WithSample(
        "pad", MakeSample("pad", s, 12, 36, 128,
                          Looping{xmw::FORWARD_LOOP, static_cast<uint32_t>(preroll), static_cast<uint32_t>(period)}));
    ins.volumeEnvelope = Envelope({{0, 0}, {30, 60}, {50, 52}, {90, 0}}, 2);
    // The pan envelope loops over points 0..3 with no sustain, so it keeps drifting between 20 and
    // 44 for as long as the note sounds.
    ins.panEnvelope = Envelope({{0, 32}, {60, 44}, {120, 20}, {180, 32}}, -1, 0, 3);
    ins.fadeout = 300;
    return ins;
}

xmw::InstrumentSpec Strings() {
    // 63.5, 64 and 64.5 turns in 4096 frames with cosine phases: every partial is symmetric about both
    // loop ends, so the ping-pong turns are seamless in value and in slope.
    const int period = 4096;
    const int preroll = 256;
    // The odd half-turn counts 127 and 129 give half-whole turns, which cosine phase keeps
    // symmetric at both ping-pong ends.
    const Ensemble e{{127, 128, 129}, {UNIT * 9 / 10, UNIT, UNIT * 9 / 10}, 14, 6 * 256, true};
    const Signal s = RenderEnsemble(e, period, preroll, 0x85ebca6b);
    xmw::InstrumentSpec ins = WithSample(
        "strings", MakeSample("strings", s, 12, 34, 128,
                              Looping{xmw::PINGPONG_LOOP, static_cast<uint32_t>(preroll), static_cast<uint32_t>(period)}));
    ins.volumeEnvelope = Envelope({{0, 0}, {24, 64}, {40, 56}, {80, 0}}, 2);
    ins.fadeout = 400;
    ins.vibratoType = 0;
    ins.vibratoSweep = 60;
    ins.vibratoDepth = 4;
    ins.vibratoRate = 16;
    return ins;
}

xmw::InstrumentSpec Bell() {
    // Partials on whole turns of a 2048-frame period (16 turns = the fundamental): each decays from its
    // strike level to its tail level during the attack, and the steady tail loops.
    struct Partial {
        uint32_t turns;
        // Strike and tail are per mille of UNIT; decay is the decay length in frames.
        int32_t strike;  // per mille
        int32_t tail;
        int64_t decay;   // frames
    };
    static const Partial PARTIALS[] = {
        {8, 350, 300, 9000}, {16, 1000, 800, 12000}, {19, 450, 200, 5000}, {24, 350, 120, 3500}, {32, 450, 180, 3000},
        {43, 300, 40, 1600}, {54, 250, 0, 1000},    {67, 200, 0, 700},   {85, 150, 0, 500},
    };
    const int period = 2048;
    const int attack = 4096;
    const int n = attack + period;
    const int32_t rate = RateForRelativeNote(24);
    Random rng{0xc2b2ae35};
    Lowpass strikeHigh = MakeLowpass(4000, rate);
    Decay strike = MakeDecay(40);
    std::vector<Decay> decays;
    // Each partial has its own decay, stored by index, so decays[k] always pairs with PARTIALS[k].
    for (const Partial& p : PARTIALS) decays.push_back(MakeDecay(p.decay));
    Signal s(n);
    for (int i = 0; i < n; ++i) {
        int64_t sum = 0;
        for (size_t k = 0; k < decays.size(); ++k) {
            const Partial& p = PARTIALS[k];
            // Forced to 0 from the end of the attack on, so each partial sits at its tail level
            // throughout the loop.
            const int64_t e = GuardedLevel(StepDecay(decays[k]), i, attack, 512);
            // Interpolates from strike down to tail by the decay level. Example: the 16-turn
            // partial starts at UNIT and settles at 800/1000 of UNIT, while the last three
            // partials have a tail of 0 and drop out of the loop.
            const int64_t amp = (int64_t{UNIT} * p.tail + ((int64_t{UNIT} * (p.strike - p.tail) * e) >> 30)) / 1000;
            // Each partial makes a whole number of turns over 2048 frames, so the loop of `period`
            // frames repeats exactly.
            sum += amp * Sine(PeriodicPhase(2 * p.turns, static_cast<uint32_t>(i), period));
        }
        // Noise is added for the first 400 frames only, so the strike never reaches the loop.
        const int32_t hit = i < 400 ? Scale(RunHighpass(strikeHigh, WhiteNoise(rng)), StepDecay(strike)) / 3 : 0;
        s[i] = static_cast<int32_t>(sum >> 15) / 2 + hit;
    }
    xmw::InstrumentSpec ins = WithSample(
        "bell", MakeSample("bell", s, 24, 40, 150,
                           Looping{xmw::FORWARD_LOOP, static_cast<uint32_t>(attack), static_cast<uint32_t>(period)}));
    ins.volumeEnvelope = Envelope({{0, 64}, {6, 50}, {30, 32}, {90, 16}, {180, 6}, {300, 0}});
    ins.fadeout = 200;
    return ins;
}

xmw::InstrumentSpec Pluck() {
    const int cycle = 64;
    const int n = 6000;
    const int harmonics = 18;
    std::vector<Decay> decays;
    // Higher harmonics decay faster: 4200 frames for k=1, 84000/31 or about 2709 for k=2, and
    // 84000/207 or about 405 for k=18.
    for (int k = 1; k <= harmonics; ++k) decays.push_back(MakeDecay(int64_t{4200} * 20 / (20 + 11 * (k - 1))));
    Signal s(n);
    std::vector<int32_t> amps(harmonics);
    for (int i = 0; i < n; ++i) {
        for (int k = 1; k <= harmonics; ++k) {
            // Even harmonics start at 4/5 of the 1/k level given to odd ones.
            const int32_t base = (k % 2 == 1) ? UNIT / k : (UNIT * 4 / 5) / k;
            amps[k - 1] = Scale(base, StepDecay(decays[k - 1]));
        }
        int32_t v = HarmonicSum(amps, static_cast<uint32_t>(i), cycle);
        // An 8-frame fade-in avoids a step at the start. The sample is not looped, so FadeOutTail
        // ends it on silence.
        if (i < 8) v = v * i / 8;
        s[i] = v;
    }
    FadeOutTail(s, 600);
    return WithSample("pluck", MakeSample("pluck", s, 12, 36, 100));
}

xmw::InstrumentSpec Organ() {
    const int cycle = 64;
    const int attack = cycle * 6;
    const int n = attack + cycle;
    static const int32_t DRAWBARS[10] = {1000, 700, 500, 450, 0, 250, 0, 200, 0, 100};  // per mille, harmonics 1..10
    // There are 20 amps because harmonics 12..20 carry the key click. Harmonic 11 gets neither a
    // drawbar nor the click, so it stays 0.
    std::vector<int32_t> amps(20);
    Decay click = MakeDecay(80);
    Signal s(n);
    for (int i = 0; i < n; ++i) {
        const int64_t c = GuardedLevel(StepDecay(click), i, attack, 128);
        for (int k = 1; k <= 20; ++k) {
            const int32_t steady = k <= 10 ? UNIT * DRAWBARS[k - 1] / 1000 : 0;
            // The click, a quarter of UNIT on each of the upper harmonics, decays and is guarded
            // to 0 by the loop start, so the loop holds only the drawbar tone.
            const int32_t key = k >= 12 ? Scale(UNIT / 4, c) : 0;
            amps[k - 1] = steady + key;
        }
        s[i] = HarmonicSum(amps, static_cast<uint32_t>(i), cycle);
    }
    xmw::InstrumentSpec ins = WithSample(
        "organ", MakeSample("organ", s, 12, 32, 128,
                            Looping{xmw::FORWARD_LOOP, static_cast<uint32_t>(attack), static_cast<uint32_t>(cycle)}));
    // Loop points 0..2 with no sustain make the volume dip from 64 to 48 and back over and over
    // while the note lasts.
    ins.volumeEnvelope = Envelope({{0, 64}, {5, 48}, {10, 64}}, -1, 0, 2);
    ins.fadeout = 1200;
    return ins;
}

xmw::InstrumentSpec Flute() {
    const int cycle = 64;
    const int attack = cycle * 14;
    const int n = attack + cycle;
    const int32_t rate = RateForRelativeNote(12);
    Random rng{0x27d4eb2f};
    Lowpass breathTone = MakeLowpass(2500, rate);
    Decay breath = MakeDecay(250);
    const std::vector<int32_t> amps = {UNIT, UNIT * 15 / 100, UNIT * 6 / 100};
    Signal s(n);
    for (int i = 0; i < n; ++i) {
        int32_t tone = HarmonicSum(amps, static_cast<uint32_t>(i), cycle);
        // A 256-frame fade-in, which ends well before the loop at frame 896.
        if (i < 256) tone = tone * i / 256;
        // Breath noise is guarded to 0 at the loop start, so the looped cycle holds only the three
        // harmonics.
        const int64_t b = GuardedLevel(StepDecay(breath), i, attack, 256);
        s[i] = tone + Scale(RunLowpass(breathTone, WhiteNoise(rng)), b) / 3;
    }
    xmw::InstrumentSpec ins = WithSample(
        "flute", MakeSample("flute", s, 12, 40, 140,
                            Looping{xmw::FORWARD_LOOP, static_cast<uint32_t>(attack), static_cast<uint32_t>(cycle)}));
    ins.volumeEnvelope = Envelope({{0, 0}, {6, 56}, {14, 48}, {30, 0}}, 2);
    ins.fadeout = 500;
    return ins;
}

xmw::InstrumentSpec Riser() {
    const int32_t rate = RateForRelativeNote(12);
    const int n = 4096;
    Random rng{0x165667b1};
    Lowpass low = MakeLowpass(600, rate);
    Lowpass high = MakeLowpass(2400, rate);
    Signal s(n);
    for (int i = 0; i < n; ++i) {
        // Noise passes through a high-pass stage built at 600 and a low-pass built at 2400, which
        // leaves a band.
        int32_t v = RunLowpass(high, RunHighpass(low, WhiteNoise(rng)));
        if (i < 64) v = v * i / 64;
        s[i] = v;
    }
    xmw::InstrumentSpec ins =
        WithSample("riser", MakeSample("riser", s, 12, 32, 128, Looping{xmw::PINGPONG_LOOP, 64, static_cast<uint32_t>(n - 64)}));
    // There is no volume envelope. The pan envelope loops points 0..2, sweeping between 16 and 48.
    ins.panEnvelope = Envelope({{0, 16}, {25, 48}, {50, 16}}, -1, 0, 2);
    return ins;
}

// Builds an instrument that carries only a name, with no samples.
xmw::InstrumentSpec Label(const char* text) {
    xmw::InstrumentSpec ins;
    ins.name = text;
    return ins;
}

}  // namespace compose
