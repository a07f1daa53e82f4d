// What durations and seeks cost, and what they give when a song's ticks come faster than any tempo an
// effect can set: the work is bounded, and songs at real tempos are never cut short by the bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "include/xmsolo/xmsolo.h"
#include "tests/support/corpus.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

constexpr int64_t HOUR_SECONDS = 3600;

struct Closer {
    void operator()(xmsolo_player* p) const { xmsolo_close(p); }
};
using PlayerPtr = std::unique_ptr<xmsolo_player, Closer>;

PlayerPtr Open(const std::vector<uint8_t>& bytes, int32_t rate) {
    xmsolo_error error = XMSOLO_ERROR_INVALID_ARGUMENT;
    PlayerPtr p(xmsolo_open_memory(bytes.data(), bytes.size(), rate, &error));
    EXPECT_EQ(error, XMSOLO_OK) << xmsolo_error_text(error);
    return p;
}

int64_t RenderedFrames(xmsolo_player* p) {
    std::vector<int16_t> buffer(2 * 4096);
    int64_t total = 0;
    for (;;) {
        const size_t got = xmsolo_render_s16(p, buffer.data(), 4096);
        total += static_cast<int64_t>(got);
        if (got < 4096) return total;
    }
}

// One channel holding a looped tone; every pattern the same: rows rows, a note on row 0, effect on every
// row (0 for none).
std::vector<uint8_t> TempoSong(uint16_t bpm, uint16_t speed, int rows, int orders, uint8_t effect, uint8_t param) {
    xmw::ModuleSpec spec;
    spec.channels = 1;
    spec.speed = speed;
    spec.bpm = bpm;
    spec.orders.assign(static_cast<size_t>(orders), 0);
    xmw::InstrumentSpec tone;
    xmw::SampleSpec sample;
    for (int i = 0; i < 16; ++i) sample.frames.push_back(static_cast<int16_t>(i < 8 ? 6000 : -6000));
    sample.loop = xmw::FORWARD_LOOP;
    sample.loopLength = 16;
    tone.samples.push_back(sample);
    spec.instruments.push_back(tone);
    xmw::PatternSpec pattern;
    pattern.rows = rows;
    for (int row = 0; row < rows; ++row) xmw::At(pattern, row, 0, 1) = {0, 0, 0, effect, param};
    xmw::At(pattern, 0, 0, 1).note = 49;
    xmw::At(pattern, 0, 0, 1).instrument = 1;
    spec.patterns.push_back(pattern);
    return xmw::WriteXm(spec);
}

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// A tick lasts 2.5 * rate / BPM frames rounded down, and at least one frame: at a header tempo whose
// ticks are shorter than a frame the song plays slower than written, the more so the lower the rate.
TEST(ScanCost, ATickIsAWholeNumberOfFramesAndAtLeastOne) {
    constexpr int TICKS = 8 * 2;  // 8 rows at speed 2
    const std::vector<uint8_t> song = TempoSong(32767, 2, 8, 1, 0, 0);
    const struct {
        int32_t rate;
        int64_t tickFrames;
    } cases[] = {{8000, 1}, {13107, 1}, {22050, 1}, {44100, 3}, {192000, 14}};
    for (const auto& c : cases) {
        for (xmsolo_effects effects : {XMSOLO_EFFECTS_CLASSIC, XMSOLO_EFFECTS_FULL}) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, set " << effects);
            PlayerPtr p = Open(song, c.rate);
            ASSERT_EQ(xmsolo_set_effects(p.get(), effects), XMSOLO_OK);
            EXPECT_EQ(xmsolo_get_duration_frames(p.get()), TICKS * c.tickFrames);
            EXPECT_EQ(RenderedFrames(p.get()), TICKS * c.tickFrames);
        }
    }
}

// Rows read one after the other with no tick between them beyond the first (speed 1), at 32767 BPM: far
// more ticks than an hour at 255 BPM holds within a second of music. The duration gives up and counts as
// an hour; a seek past the bound enters its order directly, one within it is exact.
TEST(ScanCost, TicksFasterThanAnyEffectTempoEndTheScanEarly) {
    constexpr int ROWS = 256;
    constexpr int ORDERS = 80;  // 20480 ticks, 1.4 s at 44100 Hz
    constexpr int32_t RATE = 44100;
    constexpr int64_t TICK_FRAMES = 3;
    const std::vector<uint8_t> song = TempoSong(32767, 1, ROWS, ORDERS, 0, 0);
    PlayerPtr p = Open(song, RATE);
    EXPECT_EQ(xmsolo_get_duration_frames(p.get()), HOUR_SECONDS * RATE);

    ASSERT_EQ(xmsolo_seek_order(p.get(), 10), XMSOLO_OK);
    xmsolo_position at;
    xmsolo_get_position(p.get(), &at);
    EXPECT_EQ(at.order, 10);
    EXPECT_EQ(at.frame, 10 * ROWS * TICK_FRAMES);  // reached by playing: exact

    ASSERT_EQ(xmsolo_seek_order(p.get(), ORDERS - 1), XMSOLO_OK);
    xmsolo_get_position(p.get(), &at);
    EXPECT_EQ(at.order, ORDERS - 1);
    EXPECT_EQ(at.frame, 0);  // entered directly: the bound was reached first
    EXPECT_EQ(RenderedFrames(p.get()), ROWS * TICK_FRAMES);
}

// The fastest tempo an effect (or an ordinary header) can set, at speed 1, past the spare ticks of the
// bound: duration and seeks stay exact, at the lowest rate too (where a tick rounds down the most).
TEST(ScanCost, TheFastestRealTempoIsNeverCutShort) {
    constexpr int ROWS = 256;
    constexpr int ORDERS = 80;  // 20480 ticks, about 200 s
    const std::vector<uint8_t> song = TempoSong(255, 1, ROWS, ORDERS, 0, 0);
    for (int32_t rate : {8000, 44100}) {
        SCOPED_TRACE(rate);
        const int64_t tickFrames = rate * 5 / 2 / 255;
        PlayerPtr p = Open(song, rate);
        EXPECT_EQ(xmsolo_get_duration_frames(p.get()), int64_t{ROWS} * ORDERS * tickFrames);
        ASSERT_EQ(xmsolo_seek_order(p.get(), ORDERS - 1), XMSOLO_OK);
        xmsolo_position at;
        xmsolo_get_position(p.get(), &at);
        EXPECT_EQ(at.frame, int64_t{ROWS} * (ORDERS - 1) * tickFrames);
    }
}

// Each row held by a pattern delay of 15 repeats at speed 31 and 32767 BPM: 496 ticks a row but rows at
// an ordinary pace, so the duration is found exactly, and quickly, from the rows alone.
TEST(ScanCost, PatternDelaysOfTinyTicksGiveTheExactDurationQuickly) {
    constexpr int ROWS = 32;
    constexpr int ORDERS = 2;
    const std::vector<uint8_t> song = TempoSong(32767, 31, ROWS, ORDERS, 0x0E, 0xEF);
    for (int32_t rate : {8000, 44100}) {
        SCOPED_TRACE(rate);
        PlayerPtr p = Open(song, rate);
        const int64_t duration = xmsolo_get_duration_frames(p.get());
        EXPECT_EQ(duration, RenderedFrames(p.get()));
        EXPECT_EQ(duration, int64_t{ROWS} * ORDERS * 16 * 31 * (rate == 8000 ? 1 : 3));
    }
}

// The hostile file of this kind: duration and a seek to every order, each bounded only to catch a hang;
// the costs seen are printed.
TEST(ScanCost, HostileTinyTickFileIsScannedInBoundedTime) {
    XMT_SKIP_WITHOUT_CORPUS();
    const std::string path = xmt::CorpusDir() + "/../hostile/08c_bpm32767_EEF_32ch_16orders.xm";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no hostile file at " << path;
    constexpr double HANG_SECONDS = 20.0;
    xmsolo_error error = XMSOLO_OK;
    PlayerPtr p(xmsolo_open_file(path.c_str(), 44100, &error));
    ASSERT_NE(p, nullptr) << xmsolo_error_text(error);
    double start = CpuSeconds();
    const int64_t duration = xmsolo_get_duration_frames(p.get());
    const double durationCost = CpuSeconds() - start;
    EXPECT_GT(duration, 0);
    EXPECT_LT(duration, HOUR_SECONDS * 44100);  // found, not given up on
    EXPECT_LT(durationCost, HANG_SECONDS);
    xmsolo_song_info info;
    xmsolo_get_song_info(p.get(), &info);
    // Every kind of seek, a fresh player each (nothing charted yet), and again one player for them all.
    double worst[3] = {0, 0, 0};
    const char* const kinds[3] = {"order", "order and row", "time"};
    PlayerPtr again(xmsolo_open_file(path.c_str(), 44100, nullptr));
    constexpr int32_t ORDER_STEP = 3;  // the first order, the last and some between
    for (int32_t order = 0; order < info.song_length; order += order + ORDER_STEP < info.song_length ? ORDER_STEP : 1) {
        for (int kind = 0; kind < 3; ++kind) {
            PlayerPtr fresh(xmsolo_open_file(path.c_str(), 44100, nullptr));
            for (xmsolo_player* q : {fresh.get(), again.get()}) {
                start = CpuSeconds();
                const xmsolo_error e = kind == 0   ? xmsolo_seek_order(q, order)
                                       : kind == 1 ? xmsolo_seek_order_row(q, order, 1)
                                                   : xmsolo_seek_seconds(q, static_cast<double>(duration) / 44100 *
                                                                                order / info.song_length);
                const double cost = CpuSeconds() - start;
                ASSERT_EQ(e, XMSOLO_OK);
                worst[kind] = cost > worst[kind] ? cost : worst[kind];
                xmsolo_position at;
                xmsolo_get_position(q, &at);
                if (kind == 0) {
                    EXPECT_EQ(at.order, order);
                }
            }
        }
    }
    std::printf("hostile file: duration %.3f s of music found in %.1f ms CPU\n", static_cast<double>(duration) / 44100,
                durationCost * 1e3);
    for (int kind = 0; kind < 3; ++kind) {
        EXPECT_LT(worst[kind], HANG_SECONDS);
        std::printf("  slowest seek by %s: %.1f ms CPU\n", kinds[kind], worst[kind] * 1e3);
    }
}

}  // namespace
