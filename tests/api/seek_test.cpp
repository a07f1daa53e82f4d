// Seeking by order, row and time through the public header: what follows every seek is what rendering
// from the start gives from that frame on, on XM-writer songs, the embedded song and corpus songs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "include/xmsolo/xmsolo.h"
#include "tests/support/corpus.h"
#include "tools/xmwriter/xmwriter.h"

extern const unsigned char moduleImage[];
extern const int32_t moduleImageSize;

namespace {

struct Closer {
    void operator()(xmsolo_player* p) const { xmsolo_close(p); }
};
using PlayerPtr = std::unique_ptr<xmsolo_player, Closer>;

PlayerPtr Open(const std::vector<uint8_t>& bytes, int32_t rate, xmsolo_effects effects) {
    xmsolo_error error = XMSOLO_ERROR_INVALID_ARGUMENT;
    PlayerPtr p(xmsolo_open_memory(bytes.data(), bytes.size(), rate, &error));
    EXPECT_EQ(error, XMSOLO_OK) << xmsolo_error_text(error);
    if (p) {
        EXPECT_EQ(xmsolo_set_effects(p.get(), effects), XMSOLO_OK);
    }
    return p;
}

std::vector<int16_t> Render(xmsolo_player* p, size_t frames, size_t piece) {
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(piece * 2);
    while (out.size() / 2 < frames) {
        const size_t n = std::min(piece, frames - out.size() / 2);
        const size_t got = xmsolo_render_s16(p, buffer.data(), n);
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(got * 2));
        if (got < n) break;
    }
    return out;
}

// One pass rendered from the start, with where each frame lies.
struct Reference {
    std::vector<int16_t> pcm;
    std::vector<int64_t> tickStarts;                      // frames that begin a tick
    std::map<std::pair<int32_t, int32_t>, int64_t> rows;  // (order, row) -> first frame
};

Reference Walk(const std::vector<uint8_t>& song, int32_t rate, xmsolo_effects effects) {
    Reference ref;
    PlayerPtr p = Open(song, rate, effects);
    int16_t frame[2];
    xmsolo_position at{};
    xmsolo_position before{};
    before.tick = -1;
    for (int64_t n = 0; xmsolo_render_s16(p.get(), frame, 1) == 1; ++n) {
        ref.pcm.push_back(frame[0]);
        ref.pcm.push_back(frame[1]);
        xmsolo_get_position(p.get(), &at);
        if (at.tick != before.tick || at.row != before.row || at.order != before.order) ref.tickStarts.push_back(n);
        ref.rows.emplace(std::make_pair(at.order, at.row), n);  // keeps the first
        before = at;
    }
    return ref;
}

// After a seek that lands on frame: the position, then what follows, against the reference.
void ExpectFromFrame(xmsolo_player* p, const Reference& ref, int64_t frame, size_t frames) {
    xmsolo_position at;
    ASSERT_EQ(xmsolo_get_position(p, &at), XMSOLO_OK);
    ASSERT_EQ(at.frame, frame);
    const size_t left = ref.pcm.size() / 2 - static_cast<size_t>(frame);
    const size_t wanted = std::min(frames, left);
    const std::vector<int16_t> got = Render(p, wanted, 613);
    ASSERT_EQ(got.size(), wanted * 2);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), ref.pcm.begin() + frame * 2)) << "from frame " << frame;
}

struct SeekCase {
    std::string name;
    std::vector<uint8_t> song;
    int32_t rate;
    xmsolo_effects effects;
};

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every seek function on one player, back and forth, and on fresh players, against the reference.
void CheckSeeks(const SeekCase& c) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    const Reference ref = Walk(c.song, c.rate, c.effects);
    ASSERT_FALSE(ref.pcm.empty());
    const int64_t total = static_cast<int64_t>(ref.pcm.size() / 2);
    constexpr size_t CHECKED_FRAMES = 2500;

    // Rows: a spread of them, visited late first, then early, on one player.
    std::vector<std::pair<std::pair<int32_t, int32_t>, int64_t>> rows(ref.rows.begin(), ref.rows.end());
    std::vector<size_t> picks;
    const size_t step = std::max<size_t>(1, rows.size() / 12);
    for (size_t i = 0; i < rows.size(); i += step) picks.push_back(i);
    picks.push_back(rows.size() - 1);
    std::reverse(picks.begin() + static_cast<ptrdiff_t>(picks.size() / 2), picks.end());
    PlayerPtr p = Open(c.song, c.rate, c.effects);
    for (size_t i : picks) {
        const auto& [where, frame] = rows[i];
        SCOPED_TRACE("order " + std::to_string(where.first) + " row " + std::to_string(where.second));
        ASSERT_EQ(xmsolo_seek_order_row(p.get(), where.first, where.second), XMSOLO_OK);
        xmsolo_position at;
        xmsolo_get_position(p.get(), &at);
        EXPECT_EQ(at.order, where.first);
        EXPECT_EQ(at.row, where.second);
        ExpectFromFrame(p.get(), ref, frame, CHECKED_FRAMES);
    }
    // Orders, on the same player.
    for (int32_t order = 0;; ++order) {
        int64_t first = -1;
        for (const auto& [where, frame] : rows)
            if (where.first == order && (first < 0 || frame < first)) first = frame;
        if (first < 0) break;
        ASSERT_EQ(xmsolo_seek_order(p.get(), order), XMSOLO_OK);
        ExpectFromFrame(p.get(), ref, first, 300);
    }
    // Times: at tick boundaries and between them, on the same player and then on a fresh one.
    std::vector<int64_t> frames;
    const size_t tickStep = std::max<size_t>(1, ref.tickStarts.size() / 10);
    for (size_t i = 1; i < ref.tickStarts.size(); i += tickStep) {
        frames.push_back(ref.tickStarts[i]);
        frames.push_back(ref.tickStarts[i] - 1);
        frames.push_back(ref.tickStarts[i] + 7);
    }
    std::reverse(frames.begin(), frames.end());
    for (int64_t frame : frames) {
        if (frame < 0 || frame >= total) continue;
        ASSERT_EQ(xmsolo_seek_seconds(p.get(), static_cast<double>(frame) / c.rate), XMSOLO_OK);
        ExpectFromFrame(p.get(), ref, frame, 1200);
    }
    // From a fresh player, a time late in the song, then on to the end.
    PlayerPtr fresh = Open(c.song, c.rate, c.effects);
    const int64_t late = total - total / 7;
    ASSERT_EQ(xmsolo_seek_seconds(fresh.get(), (static_cast<double>(late) + 0.5) / c.rate), XMSOLO_OK);
    ExpectFromFrame(fresh.get(), ref, late, SIZE_MAX);
    int16_t frame[2];
    EXPECT_EQ(xmsolo_render_s16(fresh.get(), frame, 1), 0u);
    EXPECT_TRUE(xmsolo_ended(fresh.get()));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("[ seeks    ] %s: %zu rows, %zu times, %.2f s\n", c.name.c_str(), picks.size(), frames.size(), seconds);
}

TEST(Seek, EverySeekEqualsRenderingFromTheStartOnTheEmbeddedSong) {
    const std::vector<uint8_t> song(moduleImage, moduleImage + moduleImageSize);
    CheckSeeks({"embedded, classic", song, XMSOLO_DEFAULT_RATE, XMSOLO_EFFECTS_CLASSIC});
}

TEST(Seek, EverySeekEqualsRenderingFromTheStartOnCorpusSongs) {
    XMT_SKIP_WITHOUT_CORPUS();
    // Pattern loops, breaks and jumps; pattern delays; both; and 32 channels, at other rates.
    const std::vector<std::pair<std::string, int32_t>> songs = {
        {"libxmp-tests/pattern_loop_mpt.xm", 44100},
        {"libxmp-tests/set_position_mid_pattdelay.xm", 48000},
        {"libxmp-tests/m_rhino_sting.xm", 22050},
        {"debian/ri-li-data__jeu2.xm", 11025},
    };
    for (const auto& [name, rate] : songs) {
        const std::vector<uint8_t> song = ReadFile(xmt::CorpusPath(name));
        ASSERT_FALSE(song.empty()) << name;
        CheckSeeks({name, song, rate, XMSOLO_EFFECTS_FULL});
    }
}

// Orders 0 1 2 3 of four-row patterns; order 0 breaks to row 2 of order 1, which jumps over order 2.
xmw::ModuleSpec JumpingSong() {
    xmw::ModuleSpec spec;
    spec.channels = 2;
    spec.speed = 2;
    spec.bpm = 140;
    spec.orders = {0, 1, 2, 3};
    xmw::InstrumentSpec tone;
    xmw::SampleSpec sample;
    for (int i = 0; i < 40; ++i) sample.frames.push_back(static_cast<int16_t>((i % 20) * 6 - 60));
    sample.loop = xmw::FORWARD_LOOP;
    sample.loopLength = 40;
    tone.samples.push_back(sample);
    spec.instruments.push_back(tone);
    for (int p = 0; p < 4; ++p) {
        xmw::PatternSpec pattern;
        pattern.rows = 4;
        for (int row = 0; row < 4; ++row) xmw::At(pattern, row, 0, 2) = {static_cast<uint8_t>(30 + 4 * p + row), 1, 0, 0, 0};
        spec.patterns.push_back(pattern);
    }
    xmw::At(spec.patterns[0], 1, 1, 2) = {0, 0, 0, 0xD, 0x02};  // break to row 2 of order 1
    xmw::At(spec.patterns[1], 3, 1, 2) = {0, 0, 0, 0xB, 0x03};  // jump to order 3
    return spec;
}

TEST(Seek, RowsAndOrdersNeverReachedAreEnteredDirectly) {
    const std::vector<uint8_t> song = xmw::WriteXm(JumpingSong());
    for (auto [order, row] : {std::pair{1, 0}, std::pair{1, 1}, std::pair{2, 0}, std::pair{2, 3}}) {
        SCOPED_TRACE(std::to_string(order) + ":" + std::to_string(row));
        PlayerPtr p = Open(song, 44100, XMSOLO_EFFECTS_FULL);
        ASSERT_EQ(xmsolo_seek_order_row(p.get(), order, row), XMSOLO_OK);
        xmsolo_position at;
        xmsolo_get_position(p.get(), &at);
        EXPECT_EQ(at.frame, 0);
        EXPECT_EQ(at.order, order);
        EXPECT_EQ(at.row, row);
        int16_t frame[2];
        ASSERT_EQ(xmsolo_render_s16(p.get(), frame, 1), 1u);
        xmsolo_get_position(p.get(), &at);
        EXPECT_EQ(at.order, order);
        EXPECT_EQ(at.row, row);
    }
    // A row that is reached is not entered directly, also once the song is charted.
    PlayerPtr p = Open(song, 44100, XMSOLO_EFFECTS_FULL);
    ASSERT_EQ(xmsolo_seek_seconds(p.get(), 1e9), XMSOLO_OK);
    EXPECT_TRUE(xmsolo_ended(p.get()));
    ASSERT_EQ(xmsolo_seek_order_row(p.get(), 1, 2), XMSOLO_OK);
    xmsolo_position at;
    xmsolo_get_position(p.get(), &at);
    EXPECT_GT(at.frame, 0);
    EXPECT_EQ(at.order, 1);
    EXPECT_EQ(at.row, 2);
    EXPECT_EQ(xmsolo_seek_order_row(p.get(), 1, 4), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_seek_order_row(p.get(), 4, 0), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_seek_order_row(p.get(), 0, -1), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_seek_order_row(nullptr, 0, 0), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_seek_seconds(p.get(), -0.001), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_seek_seconds(p.get(), std::nan("")), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_seek_seconds(nullptr, 1.0), XMSOLO_ERROR_INVALID_ARGUMENT);
}

// Past the end of the first pass: ended with one pass; with more, the restart follows as from the start.
TEST(Seek, PastTheEndEndsOrGoesOnWithTheNextPass) {
    const std::vector<uint8_t> song = xmw::WriteXm(JumpingSong());
    PlayerPtr twice = Open(song, 32000, XMSOLO_EFFECTS_FULL);
    xmsolo_set_loops(twice.get(), 2);
    const std::vector<int16_t> both = Render(twice.get(), SIZE_MAX / 4, 4096);
    PlayerPtr once = Open(song, 32000, XMSOLO_EFFECTS_FULL);
    const int64_t pass = xmsolo_get_duration_frames(once.get());
    ASSERT_EQ(static_cast<int64_t>(both.size() / 2), 2 * pass);
    ASSERT_EQ(xmsolo_seek_seconds(once.get(), 3600.0), XMSOLO_OK);
    EXPECT_TRUE(xmsolo_ended(once.get()));
    int16_t frame[2];
    EXPECT_EQ(xmsolo_render_s16(once.get(), frame, 1), 0u);

    ASSERT_EQ(xmsolo_set_loops(once.get(), 2), XMSOLO_OK);
    ASSERT_EQ(xmsolo_seek_seconds(once.get(), 1e300), XMSOLO_OK);
    EXPECT_FALSE(xmsolo_ended(once.get()));
    EXPECT_EQ(xmsolo_loop_count(once.get()), 0);
    const std::vector<int16_t> rest = Render(once.get(), SIZE_MAX / 4, 1000);
    ASSERT_EQ(rest.size(), both.size() / 2);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), both.begin() + pass * 2));
    EXPECT_EQ(xmsolo_loop_count(once.get()), 1);
}

}  // namespace
