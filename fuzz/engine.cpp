// Fuzz target for the tick engine: a small well-formed module is written with the XM writer from the
// fuzz input (pattern cells, envelopes, sample loops, auto-vibrato, speed and tempo), loaded through the
// real loader, and then optionally patched in its loaded records to states the loader never produces
// (envelopes with any counts, indices and points, loops anywhere, any header speed and tempo). The
// engine must stay safe on both. About three hundred milliseconds are rendered.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "classic/classic.h"
#include "fuzz/fuzz_render.h"
#include "loader/loader.h"
#include "tools/support/byte_stream.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

constexpr int MAX_FUZZ_CHANNELS = 32;
constexpr int MAX_FUZZ_PATTERNS = 3;
constexpr int MAX_FUZZ_ROWS = 32;
constexpr int MAX_FUZZ_ORDERS = 8;
constexpr int MAX_FUZZ_INSTRUMENTS = 3;
constexpr int MAX_FUZZ_SAMPLES = 3;
constexpr int MAX_SAMPLE_FRAMES = 96;
// Effect numbers up to a few past the highest the engine knows; the rest behave alike.
constexpr int EFFECT_RANGE = 24;

xmw::Cell FuzzCell(FuzzedDataProvider& in, int instruments) {
    xmw::Cell cell;
    cell.note = static_cast<uint8_t>(in.ConsumeIntegralInRange<int>(0, 97));
    cell.instrument = static_cast<uint8_t>(in.ConsumeIntegralInRange<int>(0, instruments + 1));
    cell.volume = in.ConsumeIntegral<uint8_t>();
    cell.effect = static_cast<uint8_t>(in.ConsumeIntegralInRange<int>(0, EFFECT_RANGE));
    cell.param = in.ConsumeIntegral<uint8_t>();
    return cell;
}

xmw::EnvelopeSpec FuzzEnvelope(FuzzedDataProvider& in) {
    xmw::EnvelopeSpec envelope;
    const int points = in.ConsumeIntegralInRange<int>(0, 12);
    uint16_t tick = 0;
    for (int k = 0; k < points; ++k) {
        // Mostly rising ticks as trackers write them; now and then any tick.
        tick = in.ConsumeBool() ? static_cast<uint16_t>(tick + in.ConsumeIntegralInRange<int>(0, 20))
                                : in.ConsumeIntegral<uint16_t>();
        envelope.points.emplace_back(tick, static_cast<uint16_t>(in.ConsumeIntegralInRange<int>(0, 70)));
    }
    envelope.sustain = in.ConsumeIntegralInRange<uint8_t>(0, 13);
    envelope.loopStart = in.ConsumeIntegralInRange<uint8_t>(0, 13);
    envelope.loopEnd = in.ConsumeIntegralInRange<uint8_t>(0, 13);
    envelope.flags = in.ConsumeIntegral<uint8_t>();
    return envelope;
}

xmw::SampleSpec FuzzSample(FuzzedDataProvider& in) {
    xmw::SampleSpec sample;
    const int frames = in.ConsumeIntegralInRange<int>(0, MAX_SAMPLE_FRAMES);
    sample.sixteenBit = in.ConsumeBool();
    const int shape = in.ConsumeIntegralInRange<int>(0, 3);
    for (int k = 0; k < frames; ++k) {
        int value = 0;
        switch (shape) {
            case 0: value = (k * 37) % 256 - 128; break;               // saw
            case 1: value = (k & 8) ? 127 : -128; break;               // square at full scale
            case 2: value = in.ConsumeIntegral<int8_t>(); break;       // from the input
            default: value = k % 2 ? -128 : 127; break;                // highest frequency
        }
        sample.frames.push_back(static_cast<int16_t>(sample.sixteenBit ? value * 256 + (k & 0xff) : value));
    }
    sample.loop = static_cast<xmw::LoopType>(in.ConsumeIntegralInRange<int>(0, 3));
    sample.loopStart = in.ConsumeIntegralInRange<uint32_t>(0, MAX_SAMPLE_FRAMES + 8);
    sample.loopLength = in.ConsumeIntegralInRange<uint32_t>(0, MAX_SAMPLE_FRAMES + 8);
    sample.volume = in.ConsumeIntegralInRange<uint8_t>(0, 80);
    sample.finetune = in.ConsumeIntegral<int8_t>();
    sample.pan = in.ConsumeIntegral<uint8_t>();
    sample.relativeNote = in.ConsumeIntegral<int8_t>();
    return sample;
}

xmw::InstrumentSpec FuzzInstrument(FuzzedDataProvider& in) {
    xmw::InstrumentSpec instrument;
    const int samples = in.ConsumeIntegralInRange<int>(0, MAX_FUZZ_SAMPLES);
    for (int s = 0; s < samples; ++s) instrument.samples.push_back(FuzzSample(in));
    const uint8_t mapBase = in.ConsumeIntegral<uint8_t>();
    for (size_t n = 0; n < instrument.noteSampleMap.size(); ++n)
        instrument.noteSampleMap[n] = static_cast<uint8_t>((mapBase + n / 12) % (samples + 2));
    instrument.volumeEnvelope = FuzzEnvelope(in);
    instrument.panEnvelope = FuzzEnvelope(in);
    instrument.vibratoType = in.ConsumeIntegral<uint8_t>();
    instrument.vibratoSweep = in.ConsumeIntegral<uint8_t>();
    instrument.vibratoDepth = in.ConsumeIntegral<uint8_t>();
    instrument.vibratoRate = in.ConsumeIntegral<uint8_t>();
    instrument.fadeout = in.ConsumeIntegral<uint16_t>();
    return instrument;
}

xmw::ModuleSpec FuzzSpec(FuzzedDataProvider& in) {
    xmw::ModuleSpec spec;
    // Mostly a few channels, which keeps each run short; sometimes the full table.
    spec.channels = static_cast<uint16_t>(in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(1, 6)
                                                           : in.ConsumeIntegralInRange<int>(1, MAX_FUZZ_CHANNELS));
    spec.flags = in.ConsumeIntegral<uint8_t>() & 1;
    spec.speed = in.ConsumeIntegralInRange<uint16_t>(0, 40);
    spec.bpm = in.ConsumeIntegralInRange<uint16_t>(1, 300);
    spec.restartPosition = in.ConsumeIntegralInRange<uint16_t>(0, MAX_FUZZ_ORDERS + 1);
    const int patterns = in.ConsumeIntegralInRange<int>(0, MAX_FUZZ_PATTERNS);
    const int orders = in.ConsumeIntegralInRange<int>(1, MAX_FUZZ_ORDERS);
    // One past the last pattern names a pattern the file lacks.
    for (int o = 0; o < orders; ++o) spec.orders.push_back(in.ConsumeIntegralInRange<uint8_t>(0, patterns));
    const int instruments = in.ConsumeIntegralInRange<int>(0, MAX_FUZZ_INSTRUMENTS);
    for (int i = 0; i < instruments; ++i) spec.instruments.push_back(FuzzInstrument(in));
    for (int p = 0; p < patterns; ++p) {
        xmw::PatternSpec pattern;
        pattern.rows = in.ConsumeIntegralInRange<int>(1, MAX_FUZZ_ROWS);
        pattern.packed = in.ConsumeBool();
        for (int c = 0; c < pattern.rows * spec.channels; ++c) pattern.cells.push_back(FuzzCell(in, instruments));
        spec.patterns.push_back(pattern);
    }
    return spec;
}

// Envelope records as no loader keeps them: any count, sustain and loop indices, flags and points.
void PatchEnvelope(FuzzedDataProvider& in, EnvelopePoint* points, uint8_t* count, uint8_t* sustain,
                   uint8_t* loopStart, uint8_t* loopEnd, uint8_t* flags) {
    *count = in.ConsumeIntegral<uint8_t>();
    *sustain = in.ConsumeIntegral<uint8_t>();
    *loopStart = in.ConsumeIntegral<uint8_t>();
    *loopEnd = in.ConsumeIntegral<uint8_t>();
    *flags = in.ConsumeIntegral<uint8_t>();
    for (int k = 0; k < ENVELOPE_SLOTS && in.ConsumeBool(); ++k) {
        points[k].tick = in.ConsumeIntegral<uint16_t>();
        points[k].value = in.ConsumeIntegral<uint16_t>();
    }
}

// Loop fields may take any value; the sample's data and length stay as loaded (a shorter length still
// lies inside the buffer).
void PatchSample(FuzzedDataProvider& in, Sample* sample) {
    static const uint8_t modes[] = {0, LOOP_NONE, LOOP_FORWARD, LOOP_PINGPONG, 3, 255};
    sample->loopMode = modes[in.ConsumeIntegralInRange<size_t>(0, sizeof modes - 1)];
    sample->loopStart = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, sample->length + 2)
                                         : in.ConsumeIntegral<uint32_t>();
    sample->loopLength = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, sample->length + 2)
                                          : in.ConsumeIntegral<uint32_t>();
    if (in.ConsumeBool()) sample->length = in.ConsumeIntegralInRange<uint32_t>(0, sample->length);
    sample->finetune = in.ConsumeIntegral<int8_t>();
    sample->relativeNote = in.ConsumeIntegral<int8_t>();
    sample->defaultVolume = in.ConsumeIntegral<uint8_t>();
    sample->defaultPan = in.ConsumeIntegral<int32_t>();
}

void PatchModule(FuzzedDataProvider& in, Module* module) {
    module->defaultSpeed = in.ConsumeIntegral<int16_t>();
    module->defaultBpm = in.ConsumeIntegral<int16_t>();
    module->restartPosition = in.ConsumeIntegral<int16_t>();
    module->flags = in.ConsumeIntegral<uint16_t>();
    for (int32_t i = 0; i < module->instrumentCount; ++i) {
        Instrument& ins = module->instruments[i];
        if (in.ConsumeBool())
            PatchEnvelope(in, ins.volumeEnvelope, &ins.volumePointCount, &ins.volumeSustainPoint, &ins.volumeLoopStart,
                          &ins.volumeLoopEnd, &ins.volumeEnvelopeFlags);
        if (in.ConsumeBool())
            PatchEnvelope(in, ins.panEnvelope, &ins.panPointCount, &ins.panSustainPoint, &ins.panLoopStart,
                          &ins.panLoopEnd, &ins.panEnvelopeFlags);
        if (in.ConsumeBool()) {
            ins.autoVibratoType = in.ConsumeIntegral<uint8_t>();
            ins.autoVibratoSweep = in.ConsumeIntegral<uint8_t>();
            ins.autoVibratoDepth = in.ConsumeIntegral<uint8_t>();
            ins.autoVibratoRate = in.ConsumeIntegral<uint8_t>();
        }
        if (in.ConsumeBool())
            for (uint8_t& slot : ins.noteSampleMap) slot = in.ConsumeIntegral<uint8_t>();
        for (int32_t j = 0; j < ins.sampleCount; ++j)
            if (in.ConsumeBool()) PatchSample(in, ins.samples[j]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool patch = in.ConsumeBool();
    const std::vector<uint8_t> image = xmw::WriteXm(FuzzSpec(in));
    Module* module = LoadModuleFromBytes(image);
    if (module == nullptr) return 0;
    if (patch) PatchModule(in, module);
    RenderAndCheck(module, ENGINE_RENDER_BLOCKS);
    ModuleFree(module);
    return 0;
}
