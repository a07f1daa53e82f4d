// Writes the generated seed inputs of the fuzz targets: small modules made with the XM writer that
// reach the loader's branches and the engine's effects quickly, and a few byte strings for the engine
// target, which builds its module from any bytes.
//   fuzz_seeds LOAD_RENDER_DIR ENGINE_DIR
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/xmwriter/xmwriter.h"

namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

xmw::SampleSpec Saw(int frames, bool sixteenBit, xmw::LoopType loop, uint32_t loopStart, uint32_t loopLength) {
    xmw::SampleSpec s;
    for (int k = 0; k < frames; ++k) {
        const int v = (k * 255 / frames) - 128;
        s.frames.push_back(static_cast<int16_t>(sixteenBit ? v * 256 : v));
    }
    s.sixteenBit = sixteenBit;
    s.loop = loop;
    s.loopStart = loopStart;
    s.loopLength = loopLength;
    return s;
}

xmw::InstrumentSpec MakeInstrument(std::vector<xmw::SampleSpec> samples) {
    xmw::InstrumentSpec ins;
    ins.samples = std::move(samples);
    for (size_t n = 0; n < ins.noteSampleMap.size(); ++n)
        ins.noteSampleMap[n] = static_cast<uint8_t>(n % ins.samples.size());
    ins.volumeEnvelope.points = {{0, 64}, {8, 40}, {20, 48}, {40, 0}};
    ins.volumeEnvelope.sustain = 1;
    ins.volumeEnvelope.loopStart = 1;
    ins.volumeEnvelope.loopEnd = 2;
    ins.volumeEnvelope.flags = 7;
    ins.panEnvelope.points = {{0, 0}, {10, 64}, {20, 32}};
    ins.panEnvelope.flags = 5;
    ins.panEnvelope.loopEnd = 2;
    ins.vibratoType = 1;
    ins.vibratoSweep = 8;
    ins.vibratoDepth = 6;
    ins.vibratoRate = 20;
    ins.fadeout = 800;
    return ins;
}

// Every effect the engine knows, with and without parameters, over a few channels.
xmw::ModuleSpec EffectsSong() {
    xmw::ModuleSpec spec;
    spec.channels = 4;
    spec.orders = {0, 1, 0};
    spec.instruments.push_back(MakeInstrument({Saw(64, false, xmw::FORWARD_LOOP, 16, 32), Saw(100, true, xmw::PINGPONG_LOOP, 10, 50)}));
    spec.instruments.push_back(MakeInstrument({Saw(40, false, xmw::NO_LOOP, 0, 0)}));
    for (int p = 0; p < 2; ++p) {
        xmw::PatternSpec pattern;
        pattern.rows = 32;
        for (int r = 0; r < pattern.rows; ++r) {
            for (int c = 0; c < spec.channels; ++c) {
                xmw::Cell& cell = xmw::At(pattern, r, c, spec.channels);
                const int effect = (r + c * 7 + p * 3) % 21;
                cell.note = static_cast<uint8_t>((r * 5 + c * 12) % 96 + 1);
                cell.instrument = static_cast<uint8_t>(1 + (r + c) % 2);
                cell.volume = static_cast<uint8_t>(0x10 + (r * 16 + c) % 0xF0);
                cell.effect = static_cast<uint8_t>(effect == 13 || effect == 15 ? 4 : effect);
                cell.param = static_cast<uint8_t>(0x11 * (1 + (r % 7)));
            }
        }
        xmw::At(pattern, 31, 0, spec.channels).note = 97;
        xmw::At(pattern, 16, 1, spec.channels) = xmw::Cell{0, 0, 0, 15, 3};
        xmw::At(pattern, 17, 1, spec.channels) = xmw::Cell{0, 0, 0, 14, 0xE2};
        xmw::At(pattern, 20, 2, spec.channels) = xmw::Cell{0, 0, 0, 15, 200};
        spec.patterns.push_back(pattern);
    }
    return spec;
}

// Unusual but valid shapes of the file: missing and data-less patterns, unpacked cells, an instrument
// without samples, 16 samples, the full channel table.
xmw::ModuleSpec ShapesSong() {
    xmw::ModuleSpec spec;
    spec.channels = 32;
    spec.speed = 0;
    spec.bpm = 32;
    spec.restartPosition = 2;
    spec.orders = {0, 3, 1, 2};
    xmw::PatternSpec unpacked;
    unpacked.rows = 3;
    unpacked.packed = false;
    xmw::At(unpacked, 0, 31, spec.channels) = xmw::Cell{49, 2, 0x40, 13, 0x99};
    spec.patterns.push_back(unpacked);
    xmw::PatternSpec empty;
    empty.rows = 256;
    empty.noData = true;
    spec.patterns.push_back(empty);
    xmw::PatternSpec one;
    one.rows = 1;
    xmw::At(one, 0, 0, spec.channels) = xmw::Cell{1, 1, 0, 14, 0xE9};
    spec.patterns.push_back(one);
    spec.instruments.push_back(xmw::InstrumentSpec{});
    std::vector<xmw::SampleSpec> sixteen;
    for (int s = 0; s < 16; ++s) sixteen.push_back(Saw(8 + s, s % 2 == 0, static_cast<xmw::LoopType>(s % 3), 1, 3));
    spec.instruments.push_back(MakeInstrument(sixteen));
    return spec;
}

// A pattern-break chain and arpeggios at speed 1 on the Amiga table.
xmw::ModuleSpec BreaksSong() {
    xmw::ModuleSpec spec;
    spec.channels = 2;
    spec.flags = 0;
    spec.speed = 1;
    spec.bpm = 255;
    spec.orders = {0, 0, 1};
    spec.instruments.push_back(MakeInstrument({Saw(32, true, xmw::FORWARD_LOOP, 0, 32)}));
    for (int p = 0; p < 2; ++p) {
        xmw::PatternSpec pattern;
        pattern.rows = 4;
        xmw::At(pattern, 0, 0, spec.channels) = xmw::Cell{60, 1, 0, 0, 0x37};
        xmw::At(pattern, 2, 1, spec.channels) = xmw::Cell{0, 0, 0, 13, static_cast<uint8_t>(p ? 0x63 : 0x02)};
        spec.patterns.push_back(pattern);
    }
    return spec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds LOAD_RENDER_DIR ENGINE_DIR\n");
        return 2;
    }
    const std::string loadDir = argv[1];
    const std::string engineDir = argv[2];
    bool ok = WriteFile(loadDir + "/writer-effects.xm", xmw::WriteXm(EffectsSong())) &&
              WriteFile(loadDir + "/writer-shapes.xm", xmw::WriteXm(ShapesSong())) &&
              WriteFile(loadDir + "/writer-breaks.xm", xmw::WriteXm(BreaksSong()));
    // The engine target reads its module description from any bytes; a few lengths of varied bytes
    // give it modules of different sizes to start from.
    uint32_t state = 12345;
    for (int n = 0; n < 8; ++n) {
        std::vector<uint8_t> bytes(static_cast<size_t>(64) << (n % 6));
        for (uint8_t& b : bytes) {
            state = state * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(state >> 24);
        }
        ok = WriteFile(engineDir + "/seed-" + std::to_string(n), bytes) && ok;
    }
    if (!ok) std::fprintf(stderr, "fuzz_seeds: cannot write the seeds\n");
    return ok ? 0 : 1;
}
