// Levels, mutes and render settings through the public API: songs made with the XM writer whose
// channels must sound alike, and the embedded song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "include/xmsolo/xmsolo.h"
#include "tests/support/aliasing.h"
#include "tools/xmwriter/xmwriter.h"

extern const unsigned char moduleImage[];
extern const int32_t moduleImageSize;

namespace {

constexpr int32_t RATE = XMSOLO_DEFAULT_RATE;
constexpr size_t BLOCK_FRAMES = 884;  // 20 ms at 44100 Hz, rounded up to a multiple of four frames

struct Closer {
    void operator()(xmsolo_player* p) const { xmsolo_close(p); }
};
using PlayerPtr = std::unique_ptr<xmsolo_player, Closer>;

PlayerPtr Open(const std::vector<uint8_t>& bytes) {
    xmsolo_error error = XMSOLO_ERROR_INVALID_ARGUMENT;
    PlayerPtr p(xmsolo_open_memory(bytes.data(), bytes.size(), RATE, &error));
    EXPECT_EQ(error, XMSOLO_OK) << xmsolo_error_text(error);
    return p;
}

std::vector<uint8_t> EmbeddedSong() { return {moduleImage, moduleImage + moduleImageSize}; }

std::vector<int16_t> Render(xmsolo_player* p, size_t frames) {
    std::vector<int16_t> out(frames * 2);
    out.resize(xmsolo_render_s16(p, out.data(), frames) * 2);
    return out;
}

std::vector<float> RenderFloat(xmsolo_player* p, size_t frames) {
    std::vector<float> out(frames * 2);
    out.resize(xmsolo_render_f32(p, out.data(), frames) * 2);
    return out;
}

// One sample: frames as given, looped forward or ping-pong.
xmw::InstrumentSpec Instrument(const std::vector<int16_t>& frames, xmw::LoopType loop) {
    xmw::InstrumentSpec instrument;
    instrument.name = "tone";
    xmw::SampleSpec sample;
    sample.sixteenBit = true;
    sample.frames = frames;
    sample.loop = loop;
    sample.loopLength = static_cast<uint32_t>(frames.size());
    instrument.samples.push_back(sample);
    return instrument;
}

// Two channels that play the same cells, channel 0 with an instrument panned hard left and channel 1
// with the same one panned hard right, so the right output is channel 1 alone. The cells give a ping-pong sample note starts, porta, vibrato and volume slides: positions,
// loops and ramps all move.
std::vector<uint8_t> TwinSong() {
    xmw::ModuleSpec spec;
    spec.channels = 2;
    spec.speed = 4;
    spec.bpm = 125;  // ticks of 882 frames against blocks of 884: each block starts 2 frames later in its tick
    spec.orders = {0, 0};
    std::vector<int16_t> frames;
    for (int i = 0; i < 57; ++i) frames.push_back(static_cast<int16_t>((i * 7919) % 20011 - 10000));
    for (uint8_t pan : {0, 255}) {
        spec.instruments.push_back(Instrument(frames, xmw::PINGPONG_LOOP));
        spec.instruments.back().samples[0].pan = pan;
    }
    xmw::PatternSpec pattern;
    pattern.rows = 32;
    pattern.cells.resize(64);
    const xmw::Cell cells[] = {
        {49, 1, 0, 0, 0}, {0, 0, 0, 0x01, 0x20}, {0, 0, 0, 0x04, 0x48}, {61, 1, 0x30, 0, 0},
        {0, 0, 0, 0x0A, 0x04}, {52, 1, 0, 0x03, 0x10}, {0, 0, 0x20, 0x04, 0x8C}, {0, 0, 0, 0x0A, 0x30},
    };
    for (int row = 0; row < 32; ++row) {
        xmw::Cell cell = cells[row % 8];
        xmw::At(pattern, row, 0, 2) = cell;
        if (cell.instrument != 0) cell.instrument = 2;
        xmw::At(pattern, row, 1, 2) = cell;
    }
    spec.patterns.push_back(pattern);
    return xmw::WriteXm(spec);
}

std::vector<int16_t> Side(const std::vector<int16_t>& stereo, int side, size_t from) {
    std::vector<int16_t> out;
    for (size_t i = from * 2 + static_cast<size_t>(side); i < stereo.size(); i += 2) out.push_back(stereo[i]);
    return out;
}

TEST(RenderOptions, AMutedChannelComesBackExactlyWhereItWouldBe) {
    const std::vector<uint8_t> song = TwinSong();
    for (int interpolation : {XMSOLO_INTERPOLATION_LINEAR, XMSOLO_INTERPOLATION_CUBIC}) {
        PlayerPtr plain = Open(song);
        PlayerPtr muted = Open(song);
        for (xmsolo_player* p : {plain.get(), muted.get()})
            ASSERT_EQ(xmsolo_set_render_option(p, XMSOLO_OPTION_INTERPOLATION, interpolation), XMSOLO_OK);
        // Unmuted in the block that starts 98 frames into tick 49 (row 12), whose volume slide ramps: the
        // ramp in flight must be where it would be.
        constexpr size_t BEFORE = 3 * BLOCK_FRAMES, MUTED = 46 * BLOCK_FRAMES, AFTER = 60 * BLOCK_FRAMES;
        std::vector<int16_t> a = Render(plain.get(), BEFORE + MUTED + AFTER);
        std::vector<int16_t> b = Render(muted.get(), BEFORE);
        ASSERT_EQ(xmsolo_set_channel_muted(muted.get(), 1, 1), XMSOLO_OK);
        std::vector<int16_t> during = Render(muted.get(), MUTED);
        ASSERT_EQ(xmsolo_set_channel_muted(muted.get(), 1, 0), XMSOLO_OK);
        std::vector<int16_t> after = Render(muted.get(), AFTER);
        b.insert(b.end(), during.begin(), during.end());
        b.insert(b.end(), after.begin(), after.end());
        ASSERT_EQ(a.size(), b.size());
        // Channel 1 is silent while muted (channel 0 adds nothing on the right); from the unmute on,
        // both sides are exact again (both calls fall between blocks, so they take effect at once).
        // Under the full set's pan law a hard-right channel still adds a little on the left, so the left
        // side matches only outside the muted span.
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + 2 * BEFORE, b.begin())) << "interpolation " << interpolation;
        const std::vector<int16_t> silent = Side(std::vector<int16_t>(b.begin(), b.begin() + 2 * (BEFORE + MUTED)), 1,
                                                 BEFORE);
        EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int16_t s) { return s == 0; }));
        const size_t back = BEFORE + MUTED;
        EXPECT_TRUE(std::equal(a.begin() + 2 * back, a.end(), b.begin() + 2 * back)) << "interpolation " << interpolation;
        const std::vector<int16_t> heard = Side(a, 1, back);
        EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](int16_t s) { return s != 0; }));
    }
}

// A looped constant sample at known volume and pan: its level is the sample value times the gains.
TEST(RenderOptions, LevelsOfAKnownChannel) {
    struct Case {
        int16_t value;
        uint8_t volume;  // volume column 0x10 + volume
        uint8_t pan;     // 8xx
        int32_t voiceVolume;  // what the engine mixes for that volume: 0..127
    };
    const Case cases[] = {{16000, 0x50, 0x00, 127}, {-12000, 0x30, 0xFF, 63}, {20000, 0x50, 0x80, 127}};
    for (const Case& c : cases) {
        xmw::ModuleSpec spec;
        spec.channels = 3;
        spec.orders = {0};
        spec.instruments.push_back(Instrument(std::vector<int16_t>(64, c.value), xmw::FORWARD_LOOP));
        xmw::PatternSpec pattern;
        pattern.rows = 16;
        pattern.cells.resize(48);
        xmw::At(pattern, 0, 1, 3) = {49, 1, c.volume, 0x08, c.pan};
        spec.patterns.push_back(pattern);
        PlayerPtr p = Open(xmw::WriteXm(spec));
        ASSERT_EQ(xmsolo_set_effects(p.get(), XMSOLO_EFFECTS_CLASSIC), XMSOLO_OK);  // the classic pan law
        ASSERT_EQ(xmsolo_enable_levels(p.get(), 1), XMSOLO_OK);
        Render(p.get(), 5 * BLOCK_FRAMES);  // the ramp is over within the first block
        const int32_t left = c.voiceVolume * (255 - c.pan) / 255;
        const int32_t right = c.voiceVolume * c.pan / 255;
        const double expected[2] = {std::abs(c.value) * (left / 255.0) / 32768.0, std::abs(c.value) * (right / 255.0) / 32768.0};
        xmsolo_channel_levels levels;
        ASSERT_EQ(xmsolo_get_channel_levels(p.get(), 1, &levels), XMSOLO_OK);
        EXPECT_NEAR(levels.peak_left, expected[0], 1e-6);
        EXPECT_NEAR(levels.peak_right, expected[1], 1e-6);
        EXPECT_NEAR(levels.rms_left, expected[0], 1e-6);
        EXPECT_NEAR(levels.rms_right, expected[1], 1e-6);
        for (int32_t channel : {0, 2}) {
            ASSERT_EQ(xmsolo_get_channel_levels(p.get(), channel, &levels), XMSOLO_OK);
            EXPECT_EQ(levels.peak_left + levels.peak_right + levels.rms_left + levels.rms_right, 0.0f);
        }
        // Muted, the channel is not mixed and its level is 0 from the next block on.
        ASSERT_EQ(xmsolo_set_channel_muted(p.get(), 1, 1), XMSOLO_OK);
        Render(p.get(), 2 * BLOCK_FRAMES);
        ASSERT_EQ(xmsolo_get_channel_levels(p.get(), 1, &levels), XMSOLO_OK);
        EXPECT_EQ(levels.peak_left + levels.peak_right, 0.0f);
    }
}

TEST(RenderOptions, LevelsOfASineAndLevelsNeverChangeTheOutput) {
    std::vector<int16_t> sine;
    for (int i = 0; i < 256; ++i) sine.push_back(static_cast<int16_t>(std::lround(24000.0 * std::sin(i * 6.283185307179586 / 256))));
    xmw::ModuleSpec spec;
    spec.channels = 1;
    spec.orders = {0};
    spec.instruments.push_back(Instrument(sine, xmw::FORWARD_LOOP));
    xmw::PatternSpec pattern;
    pattern.rows = 16;
    pattern.cells.resize(16);
    xmw::At(pattern, 0, 0, 1) = {49, 1, 0, 0x08, 0x00};
    spec.patterns.push_back(pattern);
    const std::vector<uint8_t> song = xmw::WriteXm(spec);
    PlayerPtr measured = Open(song);
    PlayerPtr plain = Open(song);
    for (xmsolo_player* p : {measured.get(), plain.get()}) ASSERT_EQ(xmsolo_set_effects(p, XMSOLO_EFFECTS_CLASSIC), XMSOLO_OK);
    ASSERT_EQ(xmsolo_enable_levels(measured.get(), 1), XMSOLO_OK);
    // 8363 Hz through a 256-frame cycle: 32.7 Hz, so a block of 20 ms holds about 0.64 cycles; ten blocks
    // give the whole cycle's peak at least once.
    float peak = 0.0f;
    double squares = 0.0;
    for (int block = 0; block < 40; ++block) {
        EXPECT_EQ(Render(measured.get(), BLOCK_FRAMES), Render(plain.get(), BLOCK_FRAMES));
        xmsolo_channel_levels levels;
        ASSERT_EQ(xmsolo_get_channel_levels(measured.get(), 0, &levels), XMSOLO_OK);
        EXPECT_EQ(levels.peak_right, 0.0f);
        if (block >= 2) peak = std::max(peak, levels.peak_left), squares += double{levels.rms_left} * levels.rms_left;
    }
    const double full = 24000.0 * 127.0 / 255.0 / 32768.0;
    EXPECT_NEAR(peak, full, full * 0.002);
    EXPECT_NEAR(std::sqrt(squares / 38.0), full / std::sqrt(2.0), full * 0.03);
}

// Each setting at its default, set explicitly, keeps the embedded song's bytes; other values change them.
TEST(RenderOptions, DefaultsKeepTheBytes) {
    const std::vector<uint8_t> song = EmbeddedSong();
    constexpr size_t FRAMES = 30 * BLOCK_FRAMES + 17;
    PlayerPtr plain = Open(song);
    const std::vector<int16_t> expected = Render(plain.get(), FRAMES);
    const struct {
        xmsolo_render_option key;
        double other;
        double standard;
    } options[] = {{XMSOLO_OPTION_STEREO_SEPARATION, 50, 100},
                   {XMSOLO_OPTION_GAIN_DB, -3, 0},
                   {XMSOLO_OPTION_MONO, 1, 0},
                   {XMSOLO_OPTION_INTERPOLATION, XMSOLO_INTERPOLATION_CUBIC, XMSOLO_INTERPOLATION_LINEAR},
                   {XMSOLO_OPTION_VOLUME_RAMPING, 0, 1},
                   {XMSOLO_OPTION_TEMPO_FACTOR, 1.5, 1},
                   {XMSOLO_OPTION_PITCH_FACTOR, 0.75, 1}};
    PlayerPtr all = Open(song);
    for (const auto& o : options) {
        double value = -1;
        ASSERT_EQ(xmsolo_get_render_option(all.get(), o.key, &value), XMSOLO_OK);
        EXPECT_EQ(value, o.standard) << "key " << o.key;
        PlayerPtr changed = Open(song);
        ASSERT_EQ(xmsolo_set_render_option(changed.get(), o.key, o.other), XMSOLO_OK);
        EXPECT_NE(Render(changed.get(), FRAMES), expected) << "key " << o.key;
        ASSERT_EQ(xmsolo_set_render_option(all.get(), o.key, o.other), XMSOLO_OK);
        ASSERT_EQ(xmsolo_set_render_option(all.get(), o.key, o.standard), XMSOLO_OK);
    }
    ASSERT_EQ(xmsolo_enable_levels(all.get(), 1), XMSOLO_OK);
    EXPECT_EQ(Render(all.get(), FRAMES), expected);
}

TEST(RenderOptions, BadKeysAndValuesAreRefusedAndChangeNothing) {
    PlayerPtr p = Open(EmbeddedSong());
    const struct {
        int key;
        double value;
    } bad[] = {{XMSOLO_OPTION_STEREO_SEPARATION, -1},  {XMSOLO_OPTION_STEREO_SEPARATION, 201},
               {XMSOLO_OPTION_STEREO_SEPARATION, 50.5}, {XMSOLO_OPTION_GAIN_DB, 37},
               {XMSOLO_OPTION_GAIN_DB, NAN},            {XMSOLO_OPTION_MONO, 2},
               {XMSOLO_OPTION_INTERPOLATION, 4},        {XMSOLO_OPTION_INTERPOLATION, -1},
               {XMSOLO_OPTION_INTERPOLATION, 1.5},      {XMSOLO_OPTION_VOLUME_RAMPING, 0.5},
               {XMSOLO_OPTION_TEMPO_FACTOR, 0},         {XMSOLO_OPTION_TEMPO_FACTOR, INFINITY},
               {XMSOLO_OPTION_PITCH_FACTOR, 16.5},      {XMSOLO_OPTION_PITCH_FACTOR, -1},
               {XMSOLO_OPTION_COUNT, 1},                {-1, 1}};
    for (const auto& b : bad) {
        const auto key = static_cast<xmsolo_render_option>(b.key);
        double before = -7;
        const xmsolo_error known = xmsolo_get_render_option(p.get(), key, &before);
        EXPECT_EQ(xmsolo_set_render_option(p.get(), key, b.value), XMSOLO_ERROR_INVALID_ARGUMENT) << b.key << " " << b.value;
        double after = -7;
        EXPECT_EQ(xmsolo_get_render_option(p.get(), key, &after), known);
        EXPECT_EQ(after, before);
    }
    double value = 0;
    EXPECT_EQ(xmsolo_set_render_option(nullptr, XMSOLO_OPTION_MONO, 1), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_get_render_option(nullptr, XMSOLO_OPTION_MONO, &value), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_get_render_option(p.get(), XMSOLO_OPTION_MONO, nullptr), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_enable_levels(nullptr, 1), XMSOLO_ERROR_INVALID_ARGUMENT);
    xmsolo_channel_levels levels;
    EXPECT_EQ(xmsolo_get_channel_levels(nullptr, 0, &levels), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_get_channel_levels(p.get(), 0, nullptr), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_get_channel_levels(p.get(), -1, &levels), XMSOLO_ERROR_INVALID_ARGUMENT);
    xmsolo_song_info info;
    ASSERT_EQ(xmsolo_get_song_info(p.get(), &info), XMSOLO_OK);
    EXPECT_EQ(xmsolo_get_channel_levels(p.get(), info.channels, &levels), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_get_channel_levels(p.get(), info.channels - 1, &levels), XMSOLO_OK);
}

// Separation, mono and gain act on the finished frames: compared with the float output of a plain player.
TEST(RenderOptions, SeparationMonoAndGain) {
    const std::vector<uint8_t> song = EmbeddedSong();
    constexpr size_t FRAMES = 20 * BLOCK_FRAMES;
    PlayerPtr plain = Open(song);
    const std::vector<float> base = RenderFloat(plain.get(), FRAMES);
    struct Case {
        double separation, gainDb, mono;
        double width, gain;  // the side is scaled by width, both by gain
    };
    const Case cases[] = {{0, 0, 0, 0.0, 1.0},   {50, 0, 0, 0.5, 1.0},   {200, 0, 0, 2.0, 1.0},
                          {100, 0, 1, 0.0, 1.0}, {200, 0, 1, 0.0, 1.0},  {100, -6, 0, 1.0, std::pow(10.0, -6.0 / 20)},
                          {150, 6, 0, 1.5, std::pow(10.0, 6.0 / 20)}};
    for (const Case& c : cases) {
        PlayerPtr p = Open(song);
        ASSERT_EQ(xmsolo_set_render_option(p.get(), XMSOLO_OPTION_STEREO_SEPARATION, c.separation), XMSOLO_OK);
        ASSERT_EQ(xmsolo_set_render_option(p.get(), XMSOLO_OPTION_GAIN_DB, c.gainDb), XMSOLO_OK);
        ASSERT_EQ(xmsolo_set_render_option(p.get(), XMSOLO_OPTION_MONO, c.mono), XMSOLO_OK);
        const std::vector<float> out = RenderFloat(p.get(), FRAMES);
        ASSERT_EQ(out.size(), base.size());
        double worst = 0.0;
        for (size_t i = 0; i < FRAMES; ++i) {
            const double mid = (double{base[2 * i]} + base[2 * i + 1]) / 2, side = (double{base[2 * i]} - base[2 * i + 1]) / 2;
            worst = std::max({worst, std::abs(out[2 * i] - (mid + side * c.width) * c.gain),
                              std::abs(out[2 * i + 1] - (mid - side * c.width) * c.gain)});
            if (c.width == 0.0) {
                ASSERT_EQ(out[2 * i], out[2 * i + 1]) << "frame " << i;
            }
        }
        EXPECT_LT(worst, 1e-6) << "separation " << c.separation << " gain " << c.gainDb << " mono " << c.mono;
    }
    // A gain far above the song's headroom clips the 16-bit output, as full-scale mixes always do.
    PlayerPtr loud = Open(song);
    ASSERT_EQ(xmsolo_set_render_option(loud.get(), XMSOLO_OPTION_GAIN_DB, 36), XMSOLO_OK);
    const std::vector<int16_t> clipped = Render(loud.get(), FRAMES);
    const auto ends = std::count_if(clipped.begin(), clipped.end(), [](int16_t s) { return s == 32767 || s == -32768; });
    EXPECT_GT(ends, 100);
}

// Every interpolation plays the high sine; the aliasing falls from none to sinc.
TEST(RenderOptions, InterpolationsAndTheirAliasing) {
    const std::vector<uint8_t> song = xmt::AliasingSong();
    const char* names[] = {"none", "linear", "cubic", "sinc"};
    double db[4];
    for (int i = XMSOLO_INTERPOLATION_NONE; i <= XMSOLO_INTERPOLATION_SINC; ++i) {
        PlayerPtr p = Open(song);
        ASSERT_EQ(xmsolo_set_render_option(p.get(), XMSOLO_OPTION_INTERPOLATION, i), XMSOLO_OK);
        RenderFloat(p.get(), xmt::ALIASING_SKIP_FRAMES);
        const std::vector<float> out = RenderFloat(p.get(), xmt::ALIASING_FRAMES);
        ASSERT_EQ(out.size(), 2u * xmt::ALIASING_FRAMES);
        db[i] = xmt::AliasingDb(out, xmt::ALIASING_FRAMES);
        std::printf("aliasing, C-6 sine of 0.3 cycles per frame: %-6s %7.1f dB\n", names[i], db[i]);
    }
    EXPECT_LT(db[XMSOLO_INTERPOLATION_LINEAR], db[XMSOLO_INTERPOLATION_NONE] - 3.0);
    EXPECT_LT(db[XMSOLO_INTERPOLATION_CUBIC], db[XMSOLO_INTERPOLATION_LINEAR] - 3.0);
    EXPECT_LT(db[XMSOLO_INTERPOLATION_SINC], db[XMSOLO_INTERPOLATION_CUBIC] - 3.0);
}

// Ramping off: a note starts at its full gain on its first frame.
TEST(RenderOptions, WithoutRampingANoteStartsAtFullGain) {
    xmw::ModuleSpec spec;
    spec.channels = 1;
    spec.orders = {0};
    spec.instruments.push_back(Instrument(std::vector<int16_t>(64, 16000), xmw::FORWARD_LOOP));
    xmw::PatternSpec pattern;
    pattern.rows = 4;
    pattern.cells.resize(4);
    xmw::At(pattern, 0, 0, 1) = {49, 1, 0, 0x08, 0x00};
    spec.patterns.push_back(pattern);
    const std::vector<uint8_t> song = xmw::WriteXm(spec);
    const int16_t full = static_cast<int16_t>(std::lround(16000.0 * 127 / 255));
    for (int ramping : {1, 0}) {
        PlayerPtr p = Open(song);
        ASSERT_EQ(xmsolo_set_effects(p.get(), XMSOLO_EFFECTS_CLASSIC), XMSOLO_OK);
        ASSERT_EQ(xmsolo_set_render_option(p.get(), XMSOLO_OPTION_VOLUME_RAMPING, ramping), XMSOLO_OK);
        const std::vector<int16_t> out = Render(p.get(), 400);
        EXPECT_EQ(out[0] == full, ramping == 0) << out[0];
        EXPECT_EQ(out[2 * 399], full);
    }
}

// Tempo factor: the song's pass takes the frames divided by it; pitch factor: the tone's cycles
// (zero crossings of the sine) multiplied by it.
TEST(RenderOptions, TempoAndPitchFactors) {
    const std::vector<uint8_t> song = TwinSong();
    std::vector<size_t> lengths;
    for (double factor : {1.0, 2.0, 0.5}) {
        PlayerPtr p = Open(song);
        ASSERT_EQ(xmsolo_set_render_option(p.get(), XMSOLO_OPTION_TEMPO_FACTOR, factor), XMSOLO_OK);
        lengths.push_back(Render(p.get(), 30 * RATE).size() / 2);
    }
    const double tick = RATE * 2.5 / 125;
    EXPECT_NEAR(static_cast<double>(lengths[1]), lengths[0] / 2.0, BLOCK_FRAMES + tick);
    EXPECT_NEAR(static_cast<double>(lengths[2]), lengths[0] * 2.0, BLOCK_FRAMES + tick);

    std::vector<int16_t> sine;
    for (int i = 0; i < 100; ++i) sine.push_back(static_cast<int16_t>(std::lround(20000.0 * std::sin(i * 6.283185307179586 / 100))));
    xmw::ModuleSpec spec;
    spec.channels = 1;
    spec.orders = {0};
    spec.instruments.push_back(Instrument(sine, xmw::FORWARD_LOOP));
    xmw::PatternSpec pattern;
    pattern.rows = 64;
    pattern.cells.resize(64);
    xmw::At(pattern, 0, 0, 1) = {49, 1, 0, 0, 0};
    spec.patterns.push_back(pattern);
    const std::vector<uint8_t> tone = xmw::WriteXm(spec);
    std::vector<int> crossings;
    for (double factor : {1.0, 1.5}) {
        PlayerPtr p = Open(tone);
        ASSERT_EQ(xmsolo_set_render_option(p.get(), XMSOLO_OPTION_PITCH_FACTOR, factor), XMSOLO_OK);
        const std::vector<int16_t> out = Render(p.get(), RATE);
        int count = 0;
        for (size_t i = 2; i < out.size(); i += 2) count += (out[i - 2] < 0) != (out[i] < 0);
        crossings.push_back(count);
    }
    // 8363 Hz through 100 frames: 83.63 cycles a second, two crossings each.
    EXPECT_NEAR(crossings[0], 167, 2);
    EXPECT_NEAR(crossings[1], 251, 2);
}

}  // namespace

namespace {

// A seek after a change of tempo, pitch or ramping gives what a player that always had the setting
// gives: what earlier seeks charted under the old setting is not reused.
TEST(RenderOptions, SeeksAfterAChangeFollowTheNewSetting) {
    const std::vector<uint8_t> song = EmbeddedSong();
    const struct {
        xmsolo_render_option key;
        double value;
    } changes[] = {{XMSOLO_OPTION_TEMPO_FACTOR, 1.25}, {XMSOLO_OPTION_PITCH_FACTOR, 0.8}, {XMSOLO_OPTION_VOLUME_RAMPING, 0}};
    for (const auto& c : changes) {
        PlayerPtr charted = Open(song);
        ASSERT_EQ(xmsolo_seek_seconds(charted.get(), 40.0), XMSOLO_OK);  // charts the first 40 s
        ASSERT_EQ(xmsolo_set_render_option(charted.get(), c.key, c.value), XMSOLO_OK);
        ASSERT_EQ(xmsolo_seek_order_row(charted.get(), 5, 8), XMSOLO_OK);
        PlayerPtr fresh = Open(song);
        ASSERT_EQ(xmsolo_set_render_option(fresh.get(), c.key, c.value), XMSOLO_OK);
        ASSERT_EQ(xmsolo_seek_order_row(fresh.get(), 5, 8), XMSOLO_OK);
        EXPECT_EQ(Render(charted.get(), 4 * BLOCK_FRAMES), Render(fresh.get(), 4 * BLOCK_FRAMES)) << "key " << c.key;
    }
}

}  // namespace

namespace {

// Around loop ends every interpolation reads the loop's own continuation: a constant looped sample plays
// as a constant, forward or ping-pong, however often it turns (a short loop, a high note).
TEST(RenderOptions, InterpolationsReadOnAcrossLoopEnds) {
    for (xmw::LoopType loop : {xmw::FORWARD_LOOP, xmw::PINGPONG_LOOP}) {
        for (int interpolation = XMSOLO_INTERPOLATION_NONE; interpolation <= XMSOLO_INTERPOLATION_SINC; ++interpolation) {
            xmw::ModuleSpec spec;
            spec.channels = 1;
            spec.orders = {0};
            spec.instruments.push_back(Instrument(std::vector<int16_t>(5, 10000), loop));
            xmw::PatternSpec pattern;
            pattern.rows = 8;
            pattern.cells.resize(8);
            xmw::At(pattern, 0, 0, 1) = {73, 1, 0, 0x08, 0x00};
            spec.patterns.push_back(pattern);
            PlayerPtr p = Open(xmw::WriteXm(spec));
            ASSERT_EQ(xmsolo_set_effects(p.get(), XMSOLO_EFFECTS_CLASSIC), XMSOLO_OK);
            ASSERT_EQ(xmsolo_set_render_option(p.get(), XMSOLO_OPTION_INTERPOLATION, interpolation), XMSOLO_OK);
            const std::vector<int16_t> out = Render(p.get(), 4000);
            const int16_t steady = static_cast<int16_t>(std::lround(10000.0 * 127 / 255));
            const std::vector<int16_t> left = Side(out, 0, 200);
            EXPECT_TRUE(std::all_of(left.begin(), left.end(), [&](int16_t s) { return s == steady; }))
                << "loop " << loop << " interpolation " << interpolation << ": "
                << *std::min_element(left.begin(), left.end()) << " .. " << *std::max_element(left.begin(), left.end());
        }
    }
}

}  // namespace
