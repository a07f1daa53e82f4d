// What the library's load options accept beyond the files FastTracker 2 writes, on small fixtures made
// with the writer: files that end inside their instruments, the older 1.02 and 1.03 layouts, instruments
// of more than 16 samples, 4-bit ADPCM sample data and 16-bit samples of an odd stored length; and that the
// classic reading still refuses them or reads them as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classic/classic.h"
#include "loader/loader.h"
#include "tests/support/module_compare.h"
#include "tests/support/xm_reader.h"
#include "tools/support/byte_stream.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ModuleDeleter {
    void operator()(Module* module) const { UnloadModule(module); }
};
using ModulePtr = std::unique_ptr<Module, ModuleDeleter>;

ModulePtr LoadAs(const Bytes& bytes, const LoadOptions& options, LoadError* error = nullptr) {
    return ModulePtr(LoadModuleFromBytes(bytes, nullptr, error, options));
}

xmt::RawXm Raw(const Bytes& bytes) {
    xmt::RawXm xm;
    std::string reason;
    EXPECT_TRUE(xmt::ReadXm(bytes, &xm, &reason)) << reason;
    return xm;
}

Bytes Prefix(const Bytes& bytes, size_t size) { return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)}; }

std::vector<int16_t> Ramp(int count, int start, int step) {
    std::vector<int16_t> frames;
    for (int k = 0; k < count; ++k) frames.push_back(static_cast<int16_t>((start + k * step) % 120));
    return frames;
}

xmw::SampleSpec SampleOf(std::vector<int16_t> frames, bool sixteenBit, xmw::LoopType loop, uint32_t loopStart,
                         uint32_t loopLength) {
    xmw::SampleSpec s;
    s.frames = std::move(frames);
    s.sixteenBit = sixteenBit;
    s.loop = loop;
    s.loopStart = loopStart;
    s.loopLength = loopLength;
    return s;
}

// Two patterns (one of 256 rows, the most a row-count byte holds), then instrument 1 with an unlooped
// 8-bit and a looped 16-bit sample, and instrument 2 ("second instrument") with one ping-pong sample.
xmw::ModuleSpec TwoInstrumentSong() {
    xmw::ModuleSpec spec;
    spec.channels = 2;
    spec.orders = {0, 1};
    spec.patterns.resize(2);
    spec.patterns[0].rows = 4;
    xmw::At(spec.patterns[0], 0, 0, 2) = {49, 1, 0x40, 0, 0};
    xmw::At(spec.patterns[0], 2, 1, 2) = {52, 2, 0, 0x0C, 0x20};
    spec.patterns[1].rows = 256;
    xmw::At(spec.patterns[1], 255, 1, 2) = {61, 1, 0, 0, 0};
    spec.instruments.resize(2);
    spec.instruments[0].name = "first";
    spec.instruments[0].samples = {SampleOf(Ramp(40, 3, 5), false, xmw::NO_LOOP, 0, 0),
                                   SampleOf(Ramp(30, 1000, 777), true, xmw::FORWARD_LOOP, 10, 20)};
    for (size_t n = 48; n < 96; ++n) spec.instruments[0].noteSampleMap[n] = 1;
    spec.instruments[1].name = "second instrument";
    spec.instruments[1].samples = {SampleOf(Ramp(50, -40, 3), false, xmw::PINGPONG_LOOP, 20, 30)};
    return spec;
}

// ---- Files that end inside their instruments ----

struct CutCase {
    const char* what;
    size_t (*cutAt)(const xmt::RawXm& raw);
    bool loads;                      // under the library options
    std::array<int32_t, 3> lengths;  // frames of instrument 1's two samples and instrument 2's one
    int32_t secondSampleCount;
    const char* secondName;
};

const CutCase CUT_CASES[] = {
    {"inside the last sample's data", [](const xmt::RawXm& r) { return r.instruments[1].samples[0].dataOffset + 25; },
     true, {40, 30, 25}, 1, "second instrument"},
    {"inside a middle sample's data, within a 16-bit frame",
     [](const xmt::RawXm& r) { return r.instruments[0].samples[1].dataOffset + 2 * 12 + 1; }, true, {40, 12, 0}, 0, ""},
    {"where a sample's data starts", [](const xmt::RawXm& r) { return r.instruments[0].samples[1].dataOffset; }, true,
     {40, 0, 0}, 0, ""},
    {"inside an instrument header, before its sample count",
     [](const xmt::RawXm& r) { return r.instruments[1].offset + 4 + 6; }, true, {40, 30, 0}, 0, "second"},
    {"inside an instrument header, after its sample count",
     [](const xmt::RawXm& r) { return r.instruments[1].offset + 100; }, true, {40, 30, 0}, 0, "second instrument"},
    {"inside an instrument's sample headers",
     [](const xmt::RawXm& r) { return r.instruments[1].samples[0].headerOffset + 10; }, true, {40, 30, 0}, 0,
     "second instrument"},
    {"right after the patterns", [](const xmt::RawXm& r) { return r.instruments[0].offset; }, true, {0, 0, 0}, 0, ""},
    {"inside the last pattern's data", [](const xmt::RawXm& r) { return r.patterns[1].offset + 9 + 3; }, false, {}, 0,
     ""},
    {"inside a pattern header", [](const xmt::RawXm& r) { return r.patterns[1].offset + 5; }, false, {}, 0, ""},
    {"inside the order table", [](const xmt::RawXm&) { return size_t{70}; }, false, {}, 0, ""},
};

const Sample* SampleAt(const Module* module, int instrument, int slot) {
    return module->instruments[instrument].samples[slot];
}

TEST(LoadOptions, AFileCutShortInItsInstrumentsKeepsWhatIsThere) {
    const Bytes whole = xmw::WriteXm(TwoInstrumentSong());
    const xmt::RawXm raw = Raw(whole);
    const ModulePtr full = LoadAs(whole, LIBRARY_LOAD_OPTIONS);
    ASSERT_TRUE(full);
    const std::array<const Sample*, 3> wholeSamples{SampleAt(full.get(), 0, 0), SampleAt(full.get(), 0, 1),
                                                    SampleAt(full.get(), 1, 0)};
    for (const CutCase& c : CUT_CASES) {
        SCOPED_TRACE(c.what);
        const Bytes cut = Prefix(whole, c.cutAt(raw));
        LoadError classicError = LOAD_OK;
        EXPECT_FALSE(LoadAs(cut, CLASSIC_LOAD_OPTIONS, &classicError));
        EXPECT_EQ(classicError, LOAD_TRUNCATED);

        LoadError error = LOAD_OK;
        const ModulePtr module = LoadAs(cut, LIBRARY_LOAD_OPTIONS, &error);
        ASSERT_EQ(module != nullptr, c.loads) << error;
        if (!c.loads) {
            EXPECT_EQ(error, LOAD_TRUNCATED);
            continue;
        }
        ASSERT_EQ(module->instrumentCount, 2);
        EXPECT_EQ(module->patterns[1].rows, 256);
        EXPECT_EQ(module->patterns[1].cells[255 * 2 + 1].note, 61) << "the patterns are whole";
        EXPECT_STREQ(module->instruments[1].name, c.secondName);
        EXPECT_EQ(module->instruments[1].sampleCount, c.secondSampleCount);
        const std::array<std::pair<int, int>, 3> slots{{{0, 0}, {0, 1}, {1, 0}}};
        for (size_t s = 0; s < slots.size(); ++s) {
            const Sample* sample = SampleAt(module.get(), slots[s].first, slots[s].second);
            ASSERT_NE(sample, nullptr) << s;
            EXPECT_EQ(static_cast<int32_t>(sample->length), c.lengths[s]) << s;
            // The frames that are there are the whole file's; a loop lies inside what is left.
            for (uint32_t k = 0; k < sample->length; ++k) ASSERT_EQ(sample->data[k], wholeSamples[s]->data[k]) << s;
            EXPECT_LE(uint64_t{sample->loopStart} + sample->loopLength, sample->length) << s;
        }
    }
    // The cut loops, spelled out: the ping-pong loop from 20 keeps 5 frames, the forward loop from 10
    // keeps 2, and a loop whose start is gone is dropped.
    const ModulePtr lastCut = LoadAs(Prefix(whole, raw.instruments[1].samples[0].dataOffset + 25), LIBRARY_LOAD_OPTIONS);
    EXPECT_EQ(SampleAt(lastCut.get(), 1, 0)->loopMode, LOOP_PINGPONG);
    EXPECT_EQ(SampleAt(lastCut.get(), 1, 0)->loopStart, 20u);
    EXPECT_EQ(SampleAt(lastCut.get(), 1, 0)->loopLength, 5u);
    const ModulePtr middleCut =
        LoadAs(Prefix(whole, raw.instruments[0].samples[1].dataOffset + 2 * 12 + 1), LIBRARY_LOAD_OPTIONS);
    EXPECT_EQ(SampleAt(middleCut.get(), 0, 1)->loopMode, LOOP_FORWARD);
    EXPECT_EQ(SampleAt(middleCut.get(), 0, 1)->loopStart, 10u);
    EXPECT_EQ(SampleAt(middleCut.get(), 0, 1)->loopLength, 2u);
    EXPECT_EQ(SampleAt(middleCut.get(), 1, 0), &emptySample);
    const ModulePtr earlyCut =
        LoadAs(Prefix(whole, raw.instruments[0].samples[1].dataOffset + 2 * 5), LIBRARY_LOAD_OPTIONS);
    EXPECT_EQ(SampleAt(earlyCut.get(), 0, 1)->loopMode, LOOP_NONE);
    EXPECT_EQ(SampleAt(earlyCut.get(), 0, 1)->loopLength, 5u);
}

// Every prefix of the file: refused as cut short while the patterns are incomplete, loaded from then on
// with every sample a prefix of the whole file's.
TEST(LoadOptions, EveryCutLoadsAPrefixOfTheSongOrIsRefused) {
    for (uint16_t version : {0x0104, 0x0103, 0x0102}) {
        xmw::ModuleSpec spec = TwoInstrumentSong();
        spec.version = version;
        const Bytes whole = xmw::WriteXm(spec);
        const ModulePtr full = LoadAs(whole, LIBRARY_LOAD_OPTIONS);
        ASSERT_TRUE(full) << version;
        // Where the patterns end: after the instrument headers in the older layout.
        size_t scoreEnd = whole.size();
        for (const auto& ins : spec.instruments)
            for (const auto& s : ins.samples) scoreEnd -= s.frames.size() * (s.sixteenBit ? 2 : 1);
        if (version == 0x0104) scoreEnd = Raw(whole).instruments[0].offset;
        for (size_t size = 0; size < whole.size(); ++size) {
            LoadError error = LOAD_OK;
            const ModulePtr module = LoadAs(Prefix(whole, size), LIBRARY_LOAD_OPTIONS, &error);
            ASSERT_EQ(module != nullptr, size >= scoreEnd) << version << " cut to " << size << ": " << error;
            if (!module) {
                ASSERT_EQ(error, size == 0 ? LOAD_NOT_XM : LOAD_TRUNCATED) << version << " cut to " << size;
                continue;
            }
            for (int i = 0; i < module->instrumentCount; ++i)
                for (int j = 0; j < module->instruments[i].sampleCount; ++j) {
                    const Sample* got = module->instruments[i].samples[j];
                    const Sample* want = full->instruments[i].samples[j];
                    ASSERT_LE(got->length, want->length);
                    ASSERT_TRUE(got->length == 0 || std::memcmp(got->data, want->data, 2 * size_t{got->length}) == 0)
                        << version << " cut to " << size;
                }
        }
    }
}

// A header size no stream can hold is damage, not a file cut short.
TEST(LoadOptions, AnInstrumentHeaderSizeBeyondAnyStreamIsRefused) {
    Bytes bytes = xmw::WriteXm(TwoInstrumentSong());
    xmt::PutU32(bytes, Raw(bytes).instruments[1].offset, 0xFFFFFF8F);
    LoadError error = LOAD_OK;
    EXPECT_FALSE(LoadAs(bytes, LIBRARY_LOAD_OPTIONS, &error));
    EXPECT_EQ(error, LOAD_DAMAGED);
}

// ---- Format versions 1.03 and 1.02 ----

TEST(LoadOptions, OlderVersionsLoadToTheSameSongAsTheirCurrentTwin) {
    const ModulePtr current = LoadAs(xmw::WriteXm(TwoInstrumentSong()), LIBRARY_LOAD_OPTIONS);
    ASSERT_TRUE(current);
    for (uint16_t version : {0x0103, 0x0102}) {
        xmw::ModuleSpec spec = TwoInstrumentSong();
        spec.version = version;
        const Bytes bytes = xmw::WriteXm(spec);
        EXPECT_NE(bytes, xmw::WriteXm(TwoInstrumentSong())) << "a layout of its own";
        LoadError error = LOAD_OK;
        const ModulePtr older = LoadAs(bytes, LIBRARY_LOAD_OPTIONS, &error);
        ASSERT_TRUE(older) << version << ": " << error;
        EXPECT_TRUE(xmt::SameSongData(older.get(), current.get())) << version;
        // The classic reading takes every file as the current layout.
        const ModulePtr classic = LoadAs(bytes, CLASSIC_LOAD_OPTIONS);
        EXPECT_FALSE(classic && xmt::SameSongData(classic.get(), current.get())) << version;
    }
}

// ---- Instruments of more than 16 samples ----

// Instrument 1 holds sampleCount samples, each a constant level of its own; notes 1..96 map to slots
// by the key map given.
xmw::ModuleSpec ManySampleSong(int sampleCount, const std::array<uint8_t, 96>& keys) {
    xmw::ModuleSpec spec;
    spec.channels = 1;
    spec.orders = {0};
    spec.patterns.resize(1);
    spec.instruments.resize(1);
    for (int s = 0; s < sampleCount; ++s)
        spec.instruments[0].samples.push_back(
            SampleOf(std::vector<int16_t>(16, static_cast<int16_t>(s * 3 - 50)), false, xmw::FORWARD_LOOP, 0, 16));
    spec.instruments[0].noteSampleMap = keys;
    return spec;
}

std::array<uint8_t, 96> KeysModulo(int count) {
    std::array<uint8_t, 96> keys{};
    for (size_t n = 0; n < keys.size(); ++n) keys[n] = static_cast<uint8_t>(n % static_cast<size_t>(count));
    return keys;
}

TEST(LoadOptions, InstrumentsOfUpTo32SamplesLoadInTheLibraryOnly) {
    for (int count : {16, 17, 23, 32, 33}) {
        SCOPED_TRACE(count);
        const Bytes bytes = xmw::WriteXm(ManySampleSong(count, KeysModulo(count)));
        LoadError classicError = LOAD_OK;
        const ModulePtr classic = LoadAs(bytes, CLASSIC_LOAD_OPTIONS, &classicError);
        EXPECT_EQ(classic != nullptr, count <= FT2_SAMPLES_PER_INSTRUMENT);
        if (!classic) {
            EXPECT_EQ(classicError, LOAD_UNSUPPORTED_SAMPLES);
        }
        LoadError error = LOAD_OK;
        const ModulePtr module = LoadAs(bytes, LIBRARY_LOAD_OPTIONS, &error);
        ASSERT_EQ(module != nullptr, count <= MAX_SAMPLES_PER_INSTRUMENT);
        if (!module) {
            EXPECT_EQ(error, LOAD_UNSUPPORTED_SAMPLES);
            continue;
        }
        const Instrument& ins = module->instruments[0];
        ASSERT_EQ(ins.sampleCount, count);
        for (int s = 0; s < MAX_SAMPLES_PER_INSTRUMENT; ++s) {
            if (s >= count) {
                EXPECT_EQ(ins.samples[s], &emptySample) << s;
                continue;
            }
            ASSERT_EQ(ins.samples[s]->length, 16u) << s;
            EXPECT_EQ(ins.samples[s]->data[0], (s * 3 - 50) * 256) << s;
        }
    }
    // No option takes more samples than the records hold.
    LoadOptions wider = LIBRARY_LOAD_OPTIONS;
    wider.maxSamplesPerInstrument = 255;
    LoadError error = LOAD_OK;
    EXPECT_FALSE(LoadAs(xmw::WriteXm(ManySampleSong(33, KeysModulo(33))), wider, &error));
    EXPECT_EQ(error, LOAD_UNSUPPORTED_SAMPLES);
}

TEST(LoadOptions, TheClassicProgramStillRefuses17Samples) {
    const Bytes bytes = xmw::WriteXm(ManySampleSong(17, KeysModulo(17)));
    UseByteSource(bytes.data(), bytes.size());
    Module* module = ModuleLoad(nullptr, nullptr);
    EXPECT_EQ(module, nullptr);
    ModuleFree(module);
    const Bytes sixteen = xmw::WriteXm(ManySampleSong(16, KeysModulo(16)));
    UseByteSource(sixteen.data(), sixteen.size());
    module = ModuleLoad(nullptr, nullptr);
    EXPECT_NE(module, nullptr);
    ModuleFree(module);
}

// ---- 4-bit ADPCM sample data ----

TEST(LoadOptions, AdpcmSampleDataDecodesLowNibbleFirst) {
    // The last sample of the song becomes 9 frames of ADPCM: a table of steps, then codes.
    xmw::ModuleSpec spec = TwoInstrumentSong();
    spec.instruments[1].samples[0] = SampleOf(std::vector<int16_t>(9, 0), false, xmw::NO_LOOP, 0, 0);
    Bytes bytes = xmw::WriteXm(spec);
    const xmt::RawSample raw = Raw(bytes).instruments[1].samples[0];
    bytes[raw.headerOffset + 17] = 0xAD;
    bytes.resize(raw.dataOffset);
    const int8_t table[16] = {0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -64, -128};
    for (int8_t step : table) bytes.push_back(static_cast<uint8_t>(step));
    const uint8_t codes[5] = {0x21, 0x73, 0x8F, 0x0D, 0x06};
    bytes.insert(bytes.end(), codes, codes + 5);
    std::vector<int16_t> expected;
    int value = 0;
    for (int k = 0; k < 9; ++k) {
        const int code = k % 2 == 0 ? codes[k / 2] & 0x0F : codes[k / 2] >> 4;
        value += table[code];
        value = static_cast<int8_t>(value);  // 8-bit wrap-around
        expected.push_back(static_cast<int16_t>(value * 256));
    }
    const ModulePtr module = LoadAs(bytes, LIBRARY_LOAD_OPTIONS);
    ASSERT_TRUE(module);
    const Sample* sample = SampleAt(module.get(), 1, 0);
    ASSERT_EQ(sample->length, 9u);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(sample->data[k], expected[static_cast<size_t>(k)]) << k;
    EXPECT_EQ(sample->data[9], 0) << "nothing past the end";
    // Cut inside its codes: the frames whose codes are there.
    const ModulePtr cut = LoadAs(Prefix(bytes, bytes.size() - 2), LIBRARY_LOAD_OPTIONS);
    ASSERT_TRUE(cut);
    ASSERT_EQ(SampleAt(cut.get(), 1, 0)->length, 6u);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(SampleAt(cut.get(), 1, 0)->data[k], expected[static_cast<size_t>(k)]) << k;
    // Its table cut: no frames.
    const ModulePtr noTable = LoadAs(Prefix(bytes, raw.dataOffset + 10), LIBRARY_LOAD_OPTIONS);
    ASSERT_TRUE(noTable);
    EXPECT_EQ(SampleAt(noTable.get(), 1, 0)->length, 0u);
}

// ---- 16-bit samples of an odd stored length ----

constexpr uint8_t WRITER_PAD_VALUE = 0x5A;  // what the writer stores in the odd byte

std::vector<int16_t> Wave(int count, int seed) {
    std::vector<int16_t> frames;
    for (int k = 0; k < count; ++k) frames.push_back(static_cast<int16_t>(seed * 4099 + k * 523 - 9000));
    return frames;
}

// Instrument 1 ("odd first") holds three 16-bit samples; instrument 2 ("odd second") a looped 16-bit, an
// 8-bit and a 16-bit sample. The sample in the slot given gets the odd byte; lone makes it no frame at all.
xmw::ModuleSpec OddLengthSong(uint16_t version, int instrument, int slot, bool lone) {
    xmw::ModuleSpec spec;
    spec.version = version;
    spec.channels = 2;
    spec.orders = {0};
    spec.patterns.resize(1);
    spec.patterns[0].rows = 4;
    xmw::At(spec.patterns[0], 0, 0, 2) = {49, 1, 0, 0, 0};
    spec.instruments.resize(2);
    spec.instruments[0].name = "odd first";
    spec.instruments[0].samples = {SampleOf(Wave(30, 1), true, xmw::NO_LOOP, 0, 0),
                                   SampleOf(Wave(20, 2), true, xmw::NO_LOOP, 0, 0),
                                   SampleOf(Wave(25, 3), true, xmw::NO_LOOP, 0, 0)};
    spec.instruments[1].name = "odd second";
    spec.instruments[1].samples = {SampleOf(Wave(40, 4), true, xmw::FORWARD_LOOP, 8, 32),
                                   SampleOf(Ramp(35, 7, 3), false, xmw::NO_LOOP, 0, 0),
                                   SampleOf(Wave(15, 5), true, xmw::NO_LOOP, 0, 0)};
    xmw::SampleSpec& odd = spec.instruments[static_cast<size_t>(instrument)].samples[static_cast<size_t>(slot)];
    odd.padByte = true;
    if (lone) odd.frames.clear();
    return spec;
}

// Every sample of the module holds the frames written for it, with nothing past them but the guard frame.
::testing::AssertionResult LoadsAsWritten(const Module* module, const xmw::ModuleSpec& spec) {
    if (module == nullptr) return ::testing::AssertionFailure() << "refused";
    if (module->instrumentCount != static_cast<int>(spec.instruments.size()))
        return ::testing::AssertionFailure() << "instrument count " << module->instrumentCount;
    for (size_t i = 0; i < spec.instruments.size(); ++i) {
        const Instrument& ins = module->instruments[i];
        if (ins.name != spec.instruments[i].name) return ::testing::AssertionFailure() << "name " << ins.name;
        if (ins.sampleCount != static_cast<int>(spec.instruments[i].samples.size()))
            return ::testing::AssertionFailure() << "instrument " << i << " sample count " << ins.sampleCount;
        for (size_t j = 0; j < spec.instruments[i].samples.size(); ++j) {
            const xmw::SampleSpec& want = spec.instruments[i].samples[j];
            const Sample* got = ins.samples[j];
            if (got->length != want.frames.size())
                return ::testing::AssertionFailure() << i << "/" << j << " length " << got->length;
            const int scale = want.sixteenBit ? 1 : 256;
            for (uint32_t k = 0; k < got->length; ++k)
                if (got->data[k] != want.frames[k] * scale)
                    return ::testing::AssertionFailure() << i << "/" << j << " frame " << k << " is " << got->data[k];
            if (got->length > 0 && got->loopMode == LOOP_NONE && got->data[got->length] != 0)
                return ::testing::AssertionFailure() << i << "/" << j << " holds " << got->data[got->length] << " past its end";
        }
    }
    return ::testing::AssertionSuccess();
}

struct OddCase {
    const char* what;
    uint16_t version;
    int instrument;
    int slot;
    bool lone;  // stored as the odd byte alone
};

const OddCase ODD_CASES[] = {
    {"the song's first sample", 0x0104, 0, 0, false},
    {"a middle sample", 0x0104, 0, 1, false},
    {"an instrument's last sample, before the next instrument", 0x0104, 0, 2, false},
    {"the song's last sample", 0x0104, 1, 2, false},
    {"a sample stored as the odd byte alone", 0x0104, 0, 1, true},
    {"the first sample in the 1.03 layout, data after the patterns", 0x0103, 0, 0, false},
    {"an instrument's last sample in the 1.02 layout", 0x0102, 0, 2, false},
};

TEST(LoadOptions, AnOdd16BitSampleLengthLeavesTheSamplesAfterItInPlace) {
    for (const OddCase& c : ODD_CASES) {
        SCOPED_TRACE(c.what);
        const xmw::ModuleSpec spec = OddLengthSong(c.version, c.instrument, c.slot, c.lone);
        const Bytes bytes = xmw::WriteXm(spec);
        LoadError error = LOAD_OK;
        const ModulePtr module = LoadAs(bytes, LIBRARY_LOAD_OPTIONS, &error);
        EXPECT_TRUE(LoadsAsWritten(module.get(), spec)) << error;
    }
}

// The classic reading stays as it was: frames from the halved length, the next data read from the odd byte.
TEST(LoadOptions, TheClassicReadingTakesTheOddByteAsTheNextData) {
    // Nothing follows the song's last sample: the same song either way.
    const xmw::ModuleSpec last = OddLengthSong(0x0104, 1, 2, false);
    EXPECT_TRUE(LoadsAsWritten(LoadAs(xmw::WriteXm(last), CLASSIC_LOAD_OPTIONS).get(), last));

    // In the last instrument the odd byte is the next sample's first 8-bit value, and the file still loads.
    const xmw::ModuleSpec middle = OddLengthSong(0x0104, 1, 0, false);
    const ModulePtr classic = LoadAs(xmw::WriteXm(middle), CLASSIC_LOAD_OPTIONS);
    ASSERT_TRUE(classic);
    const Sample* odd = SampleAt(classic.get(), 1, 0);
    ASSERT_EQ(odd->length, 40u);
    for (uint32_t k = 0; k < odd->length; ++k) ASSERT_EQ(odd->data[k], middle.instruments[1].samples[0].frames[k]) << k;
    EXPECT_EQ(SampleAt(classic.get(), 1, 1)->data[0], static_cast<int8_t>(WRITER_PAD_VALUE) * 256);
    EXPECT_NE(SampleAt(classic.get(), 1, 1)->data[0], middle.instruments[1].samples[1].frames[0] * 256);

    // Before the next instrument: its header is read a byte early, so its sample count is the type byte and
    // the count's low byte (3 * 256 samples).
    LoadError error = LOAD_OK;
    EXPECT_FALSE(LoadAs(xmw::WriteXm(OddLengthSong(0x0104, 0, 2, false)), CLASSIC_LOAD_OPTIONS, &error));
    EXPECT_EQ(error, LOAD_UNSUPPORTED_SAMPLES);
}

struct OddCallbackCall {
    int32_t byteCount;
    int32_t bits;
    int32_t instrument;
    int32_t slot;
};
std::vector<OddCallbackCall> oddCallbackCalls;

// Values 1, 2, 3, ... in the sample's own width, little-endian for 16-bit.
void SupplyCountingValues(void* buffer, int32_t byteCount, int32_t bits, int32_t instrument, int32_t slot) {
    oddCallbackCalls.push_back({byteCount, bits, instrument, slot});
    auto* bytes = static_cast<uint8_t*>(buffer);
    const int32_t frames = bits == 16 ? byteCount / 2 : byteCount;
    for (int32_t k = 0; k < frames; ++k) {
        if (bits == 16) {
            bytes[2 * k] = static_cast<uint8_t>(k + 1);
            bytes[2 * k + 1] = 0;
        } else {
            bytes[k] = static_cast<uint8_t>(k + 1);
        }
    }
}

// A callback gets the bytes of the whole frames; the stream passes over the odd byte too.
TEST(LoadOptions, ASampleLoadCallbackGetsTheWholeFramesOfAnOdd16BitSample) {
    const xmw::ModuleSpec spec = OddLengthSong(0x0104, 0, 2, false);
    oddCallbackCalls.clear();
    const ModulePtr module(LoadModuleFromBytes(xmw::WriteXm(spec), SupplyCountingValues, nullptr, LIBRARY_LOAD_OPTIONS));
    ASSERT_TRUE(module);
    ASSERT_EQ(oddCallbackCalls.size(), 6u);
    EXPECT_EQ(oddCallbackCalls[2].byteCount, 2 * 25);
    EXPECT_EQ(oddCallbackCalls[2].instrument, 0);
    EXPECT_EQ(oddCallbackCalls[2].slot, 2);
    EXPECT_EQ(oddCallbackCalls[4].byteCount, 35) << "the next instrument's headers were read in place";
    EXPECT_EQ(oddCallbackCalls[4].bits, 8);
    EXPECT_STREQ(module->instruments[1].name, "odd second");
    const Sample* odd = SampleAt(module.get(), 0, 2);
    ASSERT_EQ(odd->length, 25u);
    EXPECT_EQ(odd->data[24], 25);
    EXPECT_EQ(odd->data[25], 0) << "nothing past the whole frames";
    EXPECT_EQ(SampleAt(module.get(), 1, 2)->length, 15u);
}

struct OddCutCase {
    const char* what;
    size_t past;  // bytes of the file kept past the start of the odd sample's data
    uint32_t oddFrames;
    uint32_t nextFrames;  // of the sample after it, in the same instrument
};

// The middle sample of instrument 1 has 20 frames and the odd byte; the one after it 25 frames.
const OddCutCase ODD_CUT_CASES[] = {
    {"inside its frames", 2 * 7 + 1, 7, 0},
    {"before its odd byte", 2 * 20, 20, 0},
    {"after its odd byte", 2 * 20 + 1, 20, 0},
    {"inside the next sample", 2 * 20 + 1 + 2 * 5 + 1, 20, 5},
};

TEST(LoadOptions, AFileCutInOrAfterAnOdd16BitSampleKeepsItsWholeFrames) {
    xmw::ModuleSpec spec = OddLengthSong(0x0104, 0, 1, false);
    const Bytes bytes = xmw::WriteXm(spec);
    // The odd byte comes after the sample's frames, so the data starts where it does without it.
    spec.instruments[0].samples[1].padByte = false;
    const size_t oddData = Raw(xmw::WriteXm(spec)).instruments[0].samples[1].dataOffset;
    for (const OddCutCase& c : ODD_CUT_CASES) {
        SCOPED_TRACE(c.what);
        LoadError error = LOAD_OK;
        const ModulePtr module = LoadAs(Prefix(bytes, oddData + c.past), LIBRARY_LOAD_OPTIONS, &error);
        EXPECT_TRUE(module) << error;
        if (!module) continue;
        const Sample* odd = SampleAt(module.get(), 0, 1);
        const Sample* next = SampleAt(module.get(), 0, 2);
        EXPECT_EQ(odd->length, c.oddFrames);
        EXPECT_EQ(next->length, c.nextFrames);
        if (odd->length != c.oddFrames || next->length != c.nextFrames) continue;
        for (uint32_t k = 0; k < odd->length; ++k) EXPECT_EQ(odd->data[k], spec.instruments[0].samples[1].frames[k]) << k;
        for (uint32_t k = 0; k < next->length; ++k) EXPECT_EQ(next->data[k], spec.instruments[0].samples[2].frames[k]) << k;
        EXPECT_EQ(odd->data[odd->length], 0) << "nothing past the whole frames";
        EXPECT_EQ(module->instruments[1].sampleCount, 0);
    }
}

// Pattern 0 of two patterns; the second shows the reading found its start after the first.
xmw::ModuleSpec TwoPatternSong(const std::vector<xmw::Cell>& firstCells) {
    xmw::ModuleSpec spec;
    spec.channels = 2;
    spec.orders = {0, 1};
    spec.patterns.resize(2);
    spec.patterns[0].rows = 4;
    spec.patterns[0].packed = false;  // five bytes a cell, so a cut lands where the case says
    spec.patterns[0].cells = firstCells;
    spec.patterns[1].rows = 2;
    xmw::At(spec.patterns[1], 1, 1, 2) = {30, 1, 0x20, 0x0A, 0x0F};
    spec.instruments.resize(1);
    spec.instruments[0].samples = {SampleOf(Ramp(20, 0, 9), false, xmw::NO_LOOP, 0, 0)};
    return spec;
}

TEST(LoadOptions, PatternsTakeTheBytesTheirSizesSay) {
    constexpr size_t HEADER = 336;  // the first pattern header: 60 + the header size 276
    constexpr size_t FIELDS = 9;
    const std::vector<xmw::Cell> cells = {{49, 1, 0x40, 0, 0}, {}, {50, 1, 0, 0x0C, 0x10}, {51, 1, 0x30, 0x0A, 0x02},
                                          {52, 1, 0x20, 0x0F, 0x03}, {53, 1, 0, 0, 0}, {}, {54, 1, 0, 0x01, 0x01}};
    const Bytes base = xmw::WriteXm(TwoPatternSong(cells));
    auto setU16 = [](Bytes& b, size_t at, uint32_t v) { b[at] = v & 0xFF; b[at + 1] = (v >> 8) & 0xFF; };
    auto setU32 = [&](Bytes& b, size_t at, uint32_t v) { setU16(b, at, v & 0xFFFF); setU16(b, at + 2, v >> 16); };
    const uint32_t dataSize = base[HEADER + 7] | (base[HEADER + 8] << 8);
    ASSERT_EQ(dataSize, 8u * 5u);

    // A cut after 17 bytes keeps cells 0 to 2 whole and the note and instrument of cell 3.
    std::vector<xmw::Cell> cut(cells.begin(), cells.begin() + 3);
    cut.push_back({51, 1, 0, 0, 0});
    cut.resize(cells.size());
    xmw::ModuleSpec silentFirst = TwoPatternSong({});
    silentFirst.patterns[0].rows = 64;
    silentFirst.patterns[0].noData = true;

    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        xmw::ModuleSpec expected;
    };
    const Case cases[] = {
        {"a header of 272 bytes",
         [&](Bytes& b) {
             b.insert(b.begin() + HEADER + FIELDS, 263, 0xEE);
             setU32(b, HEADER, 272);
         },
         TwoPatternSong(cells)},
        {"a header length below its fields",
         [&](Bytes& b) { setU32(b, HEADER, 5); }, TwoPatternSong(cells)},
        {"packed data longer than its cells",
         [&](Bytes& b) {
             b.insert(b.begin() + HEADER + FIELDS + dataSize, 6, 0x81);
             setU16(b, HEADER + 7, dataSize + 6);
         },
         TwoPatternSong(cells)},
        {"packed data ending inside a cell",
         [&](Bytes& b) {
             b.erase(b.begin() + HEADER + FIELDS + 17, b.begin() + HEADER + FIELDS + dataSize);
             setU16(b, HEADER + 7, 17);
         },
         TwoPatternSong(cut)},
        {"a pattern of no rows",
         [&](Bytes& b) {
             b.erase(b.begin() + HEADER + FIELDS, b.begin() + HEADER + FIELDS + dataSize);
             setU16(b, HEADER + 5, 0);
             setU16(b, HEADER + 7, 0);
         },
         silentFirst},
    };
    for (const Case& c : cases) {
        Bytes changed = base;
        c.change(changed);
        const ModulePtr library = LoadAs(changed, LIBRARY_LOAD_OPTIONS);
        const ModulePtr expected = LoadAs(xmw::WriteXm(c.expected), LIBRARY_LOAD_OPTIONS);
        ASSERT_TRUE(library) << c.what;
        ASSERT_TRUE(expected) << c.what;
        EXPECT_TRUE(xmt::SameSongData(library.get(), expected.get())) << c.what;
        // The classic reading takes the header as nine bytes and the cells as the rows need them.
        const ModulePtr classic = LoadAs(changed, CLASSIC_LOAD_OPTIONS);
        if (classic && std::string(c.what) != "a header length below its fields") {
            EXPECT_FALSE(xmt::SameSongData(classic.get(), expected.get())) << c.what;
        }
    }
}

}  // namespace
