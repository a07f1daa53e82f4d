// Timing for sync through the public header: frames to the next row and tick, rendering up to a row's
// end, and the pass length in the tracker's own time, on a song that changes tempo and speed and delays
// rows.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "include/xmsolo/xmsolo.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

struct Closer {
    void operator()(xmsolo_player* p) const { xmsolo_close(p); }
};
using PlayerPtr = std::unique_ptr<xmsolo_player, Closer>;

PlayerPtr Open(const std::vector<uint8_t>& bytes, int32_t rate, xmsolo_effects effects) {
    PlayerPtr p(xmsolo_open_memory(bytes.data(), bytes.size(), rate, nullptr));
    if (p) {
        EXPECT_EQ(xmsolo_set_effects(p.get(), effects), XMSOLO_OK);
    }
    return p;
}

constexpr uint8_t SET_TEMPO = 0xF;
constexpr uint8_t EXTENDED = 0xE;
constexpr uint8_t PATTERN_DELAY = 0xE0;

// Notes on channel 0; speed, tempo and pattern delays on channel 1.
std::vector<uint8_t> TempoSong() {
    xmw::ModuleSpec spec;
    spec.channels = 2;
    spec.speed = 3;
    spec.bpm = 125;
    spec.orders = {0, 1, 0};
    xmw::InstrumentSpec tone;
    xmw::SampleSpec sample;
    for (int i = 0; i < 64; ++i) sample.frames.push_back(static_cast<int16_t>((i % 32) * 4 - 64));
    sample.loop = xmw::FORWARD_LOOP;
    sample.loopLength = 64;
    tone.samples.push_back(sample);
    spec.instruments.push_back(tone);
    const xmw::Cell changes[2][8] = {
        {{0, 0, 0, SET_TEMPO, 4}, {}, {0, 0, 0, SET_TEMPO, 0x90}, {0, 0, 0, EXTENDED, PATTERN_DELAY | 2},
         {0, 0, 0, SET_TEMPO, 2}, {0, 0, 0, SET_TEMPO, 0x7D}, {0, 0, 0, EXTENDED, PATTERN_DELAY | 1}, {}},
        {{0, 0, 0, SET_TEMPO, 5}, {0, 0, 0, SET_TEMPO, 0xC3}, {}, {0, 0, 0, EXTENDED, PATTERN_DELAY | 3},
         {0, 0, 0, SET_TEMPO, 0x21}, {}, {0, 0, 0, SET_TEMPO, 3}, {0, 0, 0, SET_TEMPO, 0x40}},
    };
    for (int p = 0; p < 2; ++p) {
        xmw::PatternSpec pattern;
        pattern.rows = 8;
        for (int row = 0; row < 8; ++row) {
            xmw::At(pattern, row, 0, 2) = {static_cast<uint8_t>(37 + row + 3 * p), 1, 0, 0, 0};
            xmw::At(pattern, row, 1, 2) = changes[p][row];
        }
        spec.patterns.push_back(pattern);
    }
    return xmw::WriteXm(spec);
}

// Frame by frame from the start: where rows and ticks begin, and the tracker time of the ticks.
struct Timeline {
    std::vector<int64_t> rowStarts;
    std::vector<int64_t> tickStarts;
    double seconds = 0.0;
    int64_t frames = 0;
};

Timeline Walk(const std::vector<uint8_t>& song, int32_t rate, xmsolo_effects effects) {
    Timeline t;
    PlayerPtr p = Open(song, rate, effects);
    int16_t frame[2];
    xmsolo_position at{};
    xmsolo_position before{};
    before.order = -1;
    for (int64_t n = 0; xmsolo_render_s16(p.get(), frame, 1) == 1; ++n) {
        xmsolo_get_position(p.get(), &at);
        if (at.order != before.order || at.row != before.row) t.rowStarts.push_back(n);
        if (at.order != before.order || at.row != before.row || at.tick != before.tick) {
            t.tickStarts.push_back(n);
            t.seconds += 2.5 / at.bpm;
        }
        before = at;
        t.frames = n + 1;
    }
    return t;
}

// The first start after frame in starts, or end when none.
int64_t NextAfter(const std::vector<int64_t>& starts, int64_t frame, int64_t end) {
    for (int64_t s : starts)
        if (s > frame) return s;
    return end;
}

struct TimingCase {
    int32_t rate;
    xmsolo_effects effects;
};

const TimingCase CASES[] = {{44100, XMSOLO_EFFECTS_FULL}, {44100, XMSOLO_EFFECTS_CLASSIC}, {22050, XMSOLO_EFFECTS_FULL},
                            {48000, XMSOLO_EFFECTS_FULL}};

TEST(Timing, FramesToTheNextRowAndTickAtEveryFrame) {
    const std::vector<uint8_t> song = TempoSong();
    for (const TimingCase& c : CASES) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.effects);
        const Timeline t = Walk(song, c.rate, c.effects);
        ASSERT_EQ(t.rowStarts.size(), 24u);  // every row, the delayed ones once
        PlayerPtr p = Open(song, c.rate, c.effects);
        // At the start: the whole of row 0 and of its first tick.
        EXPECT_EQ(xmsolo_frames_to_next_row(p.get()), t.rowStarts[1]);
        EXPECT_EQ(xmsolo_frames_to_next_tick(p.get()), t.tickStarts[1]);
        int rowErrors = 0;
        int tickErrors = 0;
        int16_t frame[2];
        for (int64_t n = 1; n <= t.frames; ++n) {
            ASSERT_EQ(xmsolo_render_s16(p.get(), frame, 1), 1u);
            rowErrors += xmsolo_frames_to_next_row(p.get()) != NextAfter(t.rowStarts, n - 1, t.frames) - n;
            tickErrors += xmsolo_frames_to_next_tick(p.get()) != NextAfter(t.tickStarts, n - 1, t.frames) - n;
        }
        EXPECT_EQ(rowErrors, 0);
        EXPECT_EQ(tickErrors, 0);
        EXPECT_EQ(xmsolo_frames_to_next_row(p.get()), 0);  // ended
    }
    EXPECT_EQ(xmsolo_frames_to_next_row(nullptr), -1);
    EXPECT_EQ(xmsolo_frames_to_next_tick(nullptr), -1);
}

// Rendering row by row ends each call exactly at a row boundary, and gives the same samples.
TEST(Timing, RenderingRowByRowStopsAtEveryRowAndChangesNoSample) {
    const std::vector<uint8_t> song = TempoSong();
    for (const TimingCase& c : CASES) {
        SCOPED_TRACE(c.rate);
        const Timeline t = Walk(song, c.rate, c.effects);
        PlayerPtr whole = Open(song, c.rate, c.effects);
        std::vector<float> expected(static_cast<size_t>(t.frames) * 2);
        ASSERT_EQ(xmsolo_render_f32(whole.get(), expected.data(), static_cast<size_t>(t.frames)),
                  static_cast<size_t>(t.frames));
        PlayerPtr p = Open(song, c.rate, c.effects);
        std::vector<float> got;
        std::vector<int64_t> callStarts;
        std::vector<float> buffer(1 << 16);
        for (;;) {
            const bool rowStarts = got.empty() || xmsolo_frames_to_next_row(p.get()) == 0;
            const size_t n = xmsolo_render_row_f32(p.get(), buffer.data(), buffer.size() / 2);
            if (n == 0) break;
            ASSERT_TRUE(rowStarts) << "a call began inside a row at frame " << got.size() / 2;
            callStarts.push_back(static_cast<int64_t>(got.size() / 2));
            got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(2 * n));
        }
        EXPECT_EQ(callStarts, t.rowStarts);
        EXPECT_TRUE(got == expected);
    }
    // A row longer than the buffer is handed out in pieces, none crossing into the next row.
    PlayerPtr p = Open(song, 44100, XMSOLO_EFFECTS_FULL);
    const int64_t row0 = xmsolo_frames_to_next_row(p.get());
    int16_t small[2 * 1000];
    int64_t done = 0;
    while (done < row0) done += static_cast<int64_t>(xmsolo_render_row_s16(p.get(), small, 1000));
    EXPECT_EQ(done, row0);
    EXPECT_EQ(xmsolo_frames_to_next_row(p.get()), 0);
    EXPECT_EQ(xmsolo_render_row_s16(nullptr, small, 10), 0u);
    EXPECT_EQ(xmsolo_render_row_s16(p.get(), nullptr, 10), 0u);
}

// After seeking to a row, the next frame starts it; after seeking by time, the rest of that row is left.
TEST(Timing, AfterASeekTheRowTimingIsThatOfRenderingFromTheStart) {
    const std::vector<uint8_t> song = TempoSong();
    const Timeline t = Walk(song, 44100, XMSOLO_EFFECTS_FULL);
    PlayerPtr p = Open(song, 44100, XMSOLO_EFFECTS_FULL);
    ASSERT_EQ(xmsolo_seek_order_row(p.get(), 1, 3), XMSOLO_OK);
    EXPECT_EQ(xmsolo_frames_to_next_row(p.get()), 0);
    xmsolo_position at;
    xmsolo_get_position(p.get(), &at);
    int16_t frame[2];
    ASSERT_EQ(xmsolo_render_s16(p.get(), frame, 1), 1u);
    EXPECT_EQ(xmsolo_frames_to_next_row(p.get()), NextAfter(t.rowStarts, at.frame, t.frames) - at.frame - 1);
    for (int64_t target : {t.rowStarts[5] + 3, t.rowStarts[9] - 1, t.tickStarts[40]}) {
        ASSERT_EQ(xmsolo_seek_seconds(p.get(), static_cast<double>(target) / 44100), XMSOLO_OK);
        EXPECT_EQ(xmsolo_frames_to_next_row(p.get()), NextAfter(t.rowStarts, target - 1, t.frames) - target);
        EXPECT_EQ(xmsolo_frames_to_next_tick(p.get()), NextAfter(t.tickStarts, target - 1, t.frames) - target);
    }
}

// The pass in the tracker's own time is the same at every rate; in frames it follows each rate's ticks.
TEST(Timing, DurationInTrackerTimeIsTheSumOfTheTicks) {
    const std::vector<uint8_t> song = TempoSong();
    for (const TimingCase& c : CASES) {
        const Timeline t = Walk(song, c.rate, c.effects);
        PlayerPtr p = Open(song, c.rate, c.effects);
        EXPECT_NEAR(xmsolo_get_duration_seconds(p.get()), t.seconds, 1e-9) << c.rate;
        EXPECT_EQ(xmsolo_get_duration_frames(p.get()), t.frames) << c.rate;
        // Whole frames per tick: never longer than the tracker time, at most one frame a tick shorter.
        EXPECT_LE(static_cast<double>(t.frames), t.seconds * c.rate + 1e-6);
        EXPECT_GE(static_cast<double>(t.frames + static_cast<int64_t>(t.tickStarts.size())), t.seconds * c.rate);
    }
    PlayerPtr a = Open(song, 22050, XMSOLO_EFFECTS_FULL);
    PlayerPtr b = Open(song, 48000, XMSOLO_EFFECTS_FULL);
    EXPECT_EQ(xmsolo_get_duration_seconds(a.get()), xmsolo_get_duration_seconds(b.get()));
    EXPECT_EQ(xmsolo_get_duration_seconds(nullptr), -1.0);
}

}  // namespace
