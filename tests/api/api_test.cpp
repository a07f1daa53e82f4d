// The public C API as a user meets it: only xmsolo.h, songs made with the XM writer, the embedded song
// and files of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "include/xmsolo/xmsolo.h"
#include "tests/support/corpus.h"
#include "tools/xmwriter/xmwriter.h"

extern const unsigned char moduleImage[];
extern const int32_t moduleImageSize;

namespace {

// The library's default rate; the frame arithmetic in several tests (735-frame ticks, 44100 * N
// frames, seconds as frame / 44100) takes it to be 44100 Hz.
constexpr int32_t RATE = XMSOLO_DEFAULT_RATE;
// The mute test depends on this: a mute change is checked only from the first multiple of this
// count after the change, so the frames before that boundary may still be muted.
constexpr size_t BLOCK_FRAMES = 884;  // 20 ms at 44100 Hz, rounded up to a multiple of four frames

// Deleter for PlayerPtr, so a player is closed when its test leaves scope, including when an
// ASSERT returns early.
struct Closer {
    void operator()(xmsolo_player* p) const { xmsolo_close(p); }
};
using PlayerPtr = std::unique_ptr<xmsolo_player, Closer>;

// Copies the embedded image into a vector so it can go through the same byte-vector paths as
// written songs.
std::vector<uint8_t> EmbeddedSong() { return {moduleImage, moduleImage + moduleImageSize}; }

// Opens from memory and fails the current test if the reported error is not OK. The error starts
// as INVALID_ARGUMENT, so a call that never writes it also fails. The pointer may still be null,
// which is why callers ASSERT_TRUE before using it.
PlayerPtr Open(const std::vector<uint8_t>& bytes, int32_t rate = RATE) {
    xmsolo_error error = XMSOLO_ERROR_INVALID_ARGUMENT;
    PlayerPtr p(xmsolo_open_memory(bytes.data(), bytes.size(), rate, &error));
    EXPECT_EQ(error, XMSOLO_OK) << xmsolo_error_text(error);
    return p;
}

// Everything the player gives, asked for in pieces of the given sizes (cycled), up to a limit.
std::vector<int16_t> RenderAll(xmsolo_player* p, const std::vector<size_t>& pieces, size_t limit = SIZE_MAX) {
    // Frames are stereo and interleaved, so out holds two values per frame and out.size() / 2
    // counts frames. The piece sizes are cycled, and the last piece is cut so the total never
    // passes limit. For example, with pieces {500} and limit 1234 it asks for 500, 500, 234, then
    // n becomes 0 and the loop stops.
    std::vector<int16_t> out;
    std::vector<int16_t> buffer;
    for (size_t i = 0;; ++i) {
        size_t n = pieces[i % pieces.size()];
        if (out.size() / 2 + n > limit) n = limit - out.size() / 2;
        if (n == 0) break;
        // Only the first got frames are copied below, so this filler never reaches out; it only
        // keeps the buffer from holding values left over from the previous piece.
        buffer.assign(n * 2, 0x5555);
        const size_t got = xmsolo_render_s16(p, buffer.data(), n);
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(got * 2));
        // A short return ends the loop. That happens when the song has ended, and also for a null
        // player, which returns 0.
        if (got < n) break;
    }
    return out;
}

// Feeds each sample to the hash as two bytes, low byte first, so the value depends only on the
// sample values and not on the host's byte order.
uint64_t Fnv1a(const std::vector<int16_t>& samples) {
    uint64_t h = 1469598103934665603ull;
    for (int16_t s : samples) {
        for (int b = 0; b < 2; ++b) {
            h ^= static_cast<uint8_t>(static_cast<uint16_t>(s) >> (8 * b));
            h *= 1099511628211ull;
        }
    }
    return h;
}

// A small song: a looping tone on two channels, four orders of four rows.
xmw::ModuleSpec SmallSong(int orders = 4) {
    // The order list alternates patterns 0 and 1, so with four orders it reads 0, 1, 0, 1.
    xmw::ModuleSpec spec;
    spec.name = "small song";
    spec.channels = 2;
    spec.speed = 3;
    spec.bpm = 150;
    for (int o = 0; o < orders; ++o) spec.orders.push_back(static_cast<uint8_t>(o % 2));
    xmw::InstrumentSpec tone;
    tone.name = "tone";
    xmw::SampleSpec sample;
    // A triangle wave: i = 0 gives -7000, i = 15 gives 6500, i = 16 gives 16 * 900 - 7000 = 7400,
    // and it falls again after that. The loop covers all 32 frames, so the tone never stops on its
    // own.
    for (int i = 0; i < 32; ++i) sample.frames.push_back(static_cast<int16_t>((i < 16 ? i : 32 - i) * 900 - 7000));
    sample.loop = xmw::FORWARD_LOOP;
    sample.loopLength = 32;
    tone.samples.push_back(sample);
    spec.instruments.push_back(tone);
    for (int p = 0; p < 2; ++p) {
        xmw::PatternSpec pattern;
        pattern.rows = 4;
        // Four rows times two channels.
        pattern.cells.resize(8);
        // Each row sounds on channel row % 2 with instrument 1. Pattern 0 plays notes 40 to 43,
        // and pattern 1 plays the same notes five higher. So row 1 puts note 41 on channel 1,
        // which the channel-state test relies on.
        for (int row = 0; row < 4; ++row) xmw::At(pattern, row, row % 2, 2) = {static_cast<uint8_t>(40 + row + 5 * p), 1, 0, 0, 0};
        spec.patterns.push_back(pattern);
    }
    return spec;
}

TEST(Api, VersionAndErrorTexts) {
    // Checks that the numeric version and the version string both agree with the header's macros.
    EXPECT_EQ(xmsolo_version(), static_cast<uint32_t>(XMSOLO_VERSION));
    EXPECT_STREQ(xmsolo_version_string(), XMSOLO_VERSION_STRING);
    // Assumes the error codes are contiguous from XMSOLO_OK to XMSOLO_ERROR_TOO_LARGE, each with
    // its own text.
    for (int code = XMSOLO_OK; code <= XMSOLO_ERROR_TOO_LARGE; ++code) {
        const char* text = xmsolo_error_text(static_cast<xmsolo_error>(code));
        ASSERT_NE(text, nullptr);
        EXPECT_STRNE(text, "unknown error") << code;
    }
    // A code outside the enum falls back to the generic text.
    EXPECT_STREQ(xmsolo_error_text(static_cast<xmsolo_error>(999)), "unknown error");
}

// The embedded song, one pass at 44100 Hz with the classic effects, in pieces of any size: the bytes the
// engine has always rendered (the player, xmrender and every build give these).
TEST(Api, EmbeddedSongRendersItsPinnedBytesInAnyPieces) {
    constexpr uint64_t EMBEDDED_ONE_PASS_FNV = 0xb0c6db018051e30aull;  // pinned; see the comment above
    // About 157.3 seconds at 44100 Hz.
    constexpr size_t EMBEDDED_ONE_PASS_FRAMES = 6938484;
    const std::vector<uint8_t> song = EmbeddedSong();
    std::vector<uint64_t> hashes;
    // One huge piece; odd sizes (1, 7, 883, 885) that land in the middle of 884-frame blocks; and
    // pieces of exactly one block. The output must not depend on how the caller slices its
    // requests.
    for (const std::vector<size_t>& pieces : {std::vector<size_t>{1 << 16}, {1, 883, 885, 4096, 7}, {884}}) {
        PlayerPtr p = Open(song);
        ASSERT_TRUE(p);
        // Set before any frame is rendered; setting it later would restart the song anyway, as the
        // next test shows.
        ASSERT_EQ(xmsolo_set_effects(p.get(), XMSOLO_EFFECTS_CLASSIC), XMSOLO_OK);
        const std::vector<int16_t> pcm = RenderAll(p.get(), pieces);
        EXPECT_EQ(pcm.size() / 2, EMBEDDED_ONE_PASS_FRAMES);
        EXPECT_TRUE(xmsolo_ended(p.get()));
        hashes.push_back(Fnv1a(pcm));
    }
    EXPECT_EQ(hashes[0], EMBEDDED_ONE_PASS_FNV) << std::hex << hashes[0];
    EXPECT_EQ(hashes[1], hashes[0]);
    EXPECT_EQ(hashes[2], hashes[0]);
}

TEST(Api, EffectSetIsFullByDefaultAndChosenPerPlayer) {
    // Set volume (Cxx) lies outside the classic subset: only the full set plays the second note quieter.
    xmw::ModuleSpec spec = SmallSong(1);
    // Row 1, channel 1 gets effect 0x0C with parameter 0x10, the Cxx set-volume command the
    // comment names, on the same note the song already plays there.
    xmw::At(spec.patterns[0], 1, 1, 2) = {41, 1, 0, 0x0C, 0x10};
    const std::vector<uint8_t> song = xmw::WriteXm(spec);
    PlayerPtr full = Open(song);
    PlayerPtr classic = Open(song);
    EXPECT_EQ(xmsolo_get_effects(full.get()), XMSOLO_EFFECTS_FULL);
    // Renders first so the test can see that choosing an effect set rewinds the player to frame 0.
    RenderAll(classic.get(), {500}, 3000);
    ASSERT_EQ(xmsolo_set_effects(classic.get(), XMSOLO_EFFECTS_CLASSIC), XMSOLO_OK);
    EXPECT_EQ(xmsolo_get_effects(classic.get()), XMSOLO_EFFECTS_CLASSIC);
    xmsolo_position at;
    xmsolo_get_position(classic.get(), &at);
    EXPECT_EQ(at.frame, 0);  // a new set starts the song again
    xmsolo_channel_state fullState, classicState;
    RenderAll(full.get(), {3000}, 3000);
    // 3000 frames pass the start of row 1 at frame 2205 (three ticks of 735 frames), so the Cxx
    // cell has been read.
    RenderAll(classic.get(), {3000}, 3000);
    ASSERT_EQ(xmsolo_get_channel_state(full.get(), 1, &fullState), XMSOLO_OK);
    ASSERT_EQ(xmsolo_get_channel_state(classic.get(), 1, &classicState), XMSOLO_OK);
    EXPECT_EQ(fullState.volume, 0x10);
    // The classic set ignores Cxx, so the channel keeps the full volume of 64.
    EXPECT_EQ(classicState.volume, 64);
    // 7 is not a value the setter accepts.
    EXPECT_EQ(xmsolo_set_effects(full.get(), static_cast<xmsolo_effects>(7)), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_set_effects(nullptr, XMSOLO_EFFECTS_FULL), XMSOLO_ERROR_INVALID_ARGUMENT);
}

TEST(Api, FloatOutputIsTheSameSignalAtFullScaleOne) {
    const std::vector<uint8_t> song = EmbeddedSong();
    PlayerPtr a = Open(song);
    PlayerPtr b = Open(song);
    constexpr size_t FRAMES = 44100 * 3;
    std::vector<int16_t> s16(FRAMES * 2);
    std::vector<float> f32(FRAMES * 2);
    ASSERT_EQ(xmsolo_render_s16(a.get(), s16.data(), FRAMES), FRAMES);
    ASSERT_EQ(xmsolo_render_f32(b.get(), f32.data(), FRAMES), FRAMES);
    size_t differences = 0;
    bool sounding = false;
    for (size_t i = 0; i < s16.size(); ++i) {
        // Scales back to 16-bit steps. +1.0 would give 32768, which does not fit in int16_t, so
        // values are clamped before rounding. nearbyint rounds in the current rounding mode, which
        // is round-to-nearest by default.
        float x = f32[i] * 32768.0f;
        x = x > 32767.0f ? 32767.0f : x < -32768.0f ? -32768.0f : x;
        differences += static_cast<int16_t>(std::nearbyint(x)) != s16[i];
        // Makes sure the comparison is not passing on silence, where both formats trivially agree.
        sounding = sounding || s16[i] != 0;
    }
    EXPECT_EQ(differences, 0u);
    EXPECT_TRUE(sounding);
}

TEST(Api, TwoPlayersOnTwoThreadsRenderWhatEachRendersAlone) {
    std::vector<std::vector<uint8_t>> songs = {EmbeddedSong(), xmw::WriteXm(SmallSong(6))};
    if (xmt::CorpusPresent()) {
        std::ifstream in(xmt::CorpusPath("debian/flobopuyo__flobopuyo_game1.xm"), std::ios::binary);
        // When the corpus is present, a real file replaces the written song as the second player's
        // input.
        songs[1].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    constexpr size_t FRAMES = 44100 * 10;
    std::vector<std::vector<int16_t>> alone(2), together(2);
    for (int i = 0; i < 2; ++i) {
        PlayerPtr p = Open(songs[static_cast<size_t>(i)]);
        ASSERT_TRUE(p);
        // The reference renders run one after another, in 1000-frame pieces.
        alone[static_cast<size_t>(i)] = RenderAll(p.get(), {1000}, FRAMES);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // Each thread writes only its own element of together and only reads songs, so the two
        // threads share no written state. i is captured by value so each thread keeps its own
        // index.
        threads.emplace_back([&, i] {
            PlayerPtr p = Open(songs[static_cast<size_t>(i)]);
            // If the open fails, together stays empty and the comparison below fails.
            if (p) together[static_cast<size_t>(i)] = RenderAll(p.get(), {333, 2048}, FRAMES);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 2; ++i) {
        // Guards against an empty render on both sides comparing equal.
        EXPECT_FALSE(alone[static_cast<size_t>(i)].empty());
        // The threads use pieces of 333 and 2048 frames, so this also checks independence from
        // piece size.
        EXPECT_TRUE(together[static_cast<size_t>(i)] == alone[static_cast<size_t>(i)]) << "song " << i;
    }
}

TEST(Api, NullPlayerAndBadArgumentsAreRefused) {
    xmsolo_position position;
    xmsolo_song_info info;
    xmsolo_channel_state state;
    int16_t s16[4];
    float f32[4];
    EXPECT_EQ(xmsolo_render_s16(nullptr, s16, 2), 0u);
    EXPECT_EQ(xmsolo_render_f32(nullptr, f32, 2), 0u);
    EXPECT_EQ(xmsolo_set_loops(nullptr, 1), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_loop_count(nullptr), 0);
    EXPECT_EQ(xmsolo_ended(nullptr), 0);
    EXPECT_EQ(xmsolo_get_position(nullptr, &position), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_seek_order(nullptr, 0), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_get_song_info(nullptr, &info), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_instrument_name(nullptr, 0), nullptr);
    EXPECT_EQ(xmsolo_order_pattern(nullptr, 0), -1);
    EXPECT_EQ(xmsolo_get_channel_state(nullptr, 0, &state), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_set_channel_muted(nullptr, 0, 1), XMSOLO_ERROR_INVALID_ARGUMENT);
    // Closing a null player must be accepted without effect.
    xmsolo_close(nullptr);

    PlayerPtr p = Open(xmw::WriteXm(SmallSong()));
    ASSERT_TRUE(p);
    EXPECT_EQ(xmsolo_render_s16(p.get(), nullptr, 2), 0u);
    EXPECT_EQ(xmsolo_get_position(p.get(), nullptr), XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_get_song_info(p.get(), nullptr), XMSOLO_ERROR_INVALID_ARGUMENT);
    // The pass count must be a positive count; zero and negative values are refused.
    for (int32_t passes : {0, -2, INT32_MIN}) EXPECT_EQ(xmsolo_set_loops(p.get(), passes), XMSOLO_ERROR_INVALID_ARGUMENT);
    // SmallSong() has four orders, so 4 is the first order past the end.
    for (int32_t order : {-1, 4, 1000}) EXPECT_EQ(xmsolo_seek_order(p.get(), order), XMSOLO_ERROR_INVALID_ARGUMENT);
    // The song has two channels, so 2 is the first bad index.
    for (int32_t channel : {-1, 2, 32}) {
        EXPECT_EQ(xmsolo_get_channel_state(p.get(), channel, &state), XMSOLO_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(xmsolo_set_channel_muted(p.get(), channel, 1), XMSOLO_ERROR_INVALID_ARGUMENT);
    }
    EXPECT_EQ(xmsolo_get_channel_state(p.get(), 0, nullptr), XMSOLO_ERROR_INVALID_ARGUMENT);
    // Instrument names are indexed from 0, so with one instrument, index 1 is past the end.
    EXPECT_EQ(xmsolo_instrument_name(p.get(), 1), nullptr);
    EXPECT_EQ(xmsolo_instrument_name(p.get(), -1), nullptr);
    EXPECT_EQ(xmsolo_order_pattern(p.get(), 4), -1);
}

// Where each order begins, found by rendering from the start frame by frame with the position query.
std::vector<int64_t> OrderStarts(const std::vector<uint8_t>& song, int32_t orders) {
    // After each single-frame render, the position describes the frame just returned, frame n
    // counted from 0. So starts[o] becomes the index of the first frame of order o, which is also
    // the number of frames before it. An order never reached stays at -1, and the loop ends when
    // the one default pass runs out.
    std::vector<int64_t> starts(static_cast<size_t>(orders), -1);
    PlayerPtr p = Open(song);
    int16_t frame[2];
    xmsolo_position at;
    for (int64_t n = 0; xmsolo_render_s16(p.get(), frame, 1) == 1; ++n) {
        xmsolo_get_position(p.get(), &at);
        if (starts[static_cast<size_t>(at.order)] < 0) starts[static_cast<size_t>(at.order)] = n;
    }
    return starts;
}

TEST(Api, SeekThenRenderEqualsRenderingFromTheStartFromThatOrderOn) {
    const std::vector<uint8_t> song = xmw::WriteXm(SmallSong(4));
    PlayerPtr whole = Open(song);
    const std::vector<int16_t> all = RenderAll(whole.get(), {4096});
    const std::vector<int64_t> starts = OrderStarts(song, 4);
    for (int32_t order = 0; order < 4; ++order) {
        SCOPED_TRACE(order);
        ASSERT_GE(starts[static_cast<size_t>(order)], 0);
        PlayerPtr p = Open(song);
        // Moves the player away from the start so the seek is tested from an arbitrary earlier
        // position.
        RenderAll(p.get(), {500}, 1234);  // wherever it was before
        ASSERT_EQ(xmsolo_seek_order(p.get(), order), XMSOLO_OK);
        xmsolo_position at;
        ASSERT_EQ(xmsolo_get_position(p.get(), &at), XMSOLO_OK);
        EXPECT_EQ(at.order, order);
        EXPECT_EQ(at.row, 0);
        // After a seek, the frame counter reads as if the song had played from the start up to
        // that order.
        EXPECT_EQ(at.frame, starts[static_cast<size_t>(order)]);
        const std::vector<int16_t> rest = RenderAll(p.get(), {77, 1000});
        // The tail of the whole render from the order's first frame, two values per frame.
        const std::vector<int16_t> expected(all.begin() + starts[static_cast<size_t>(order)] * 2, all.end());
        EXPECT_TRUE(rest == expected) << rest.size() << " against " << expected.size() << " values";
        // Seeking does not count as a loop pass.
        EXPECT_EQ(xmsolo_loop_count(p.get()), 0);
    }
}

TEST(Api, SeekIntoTheEmbeddedSongMatchesTheWholeRender) {
    const std::vector<uint8_t> song = EmbeddedSong();
    PlayerPtr whole = Open(song);
    const std::vector<int16_t> all = RenderAll(whole.get(), {1 << 16});
    // The embedded song has 40 orders, so 39 is its last.
    for (int32_t order : {1, 17, 39}) {
        PlayerPtr p = Open(song);
        ASSERT_EQ(xmsolo_seek_order(p.get(), order), XMSOLO_OK);
        xmsolo_position at;
        xmsolo_get_position(p.get(), &at);
        ASSERT_GT(at.frame, 0);
        constexpr size_t FRAMES = 44100 * 2;
        const std::vector<int16_t> rest = RenderAll(p.get(), {FRAMES}, FRAMES);
        ASSERT_EQ(rest.size(), FRAMES * 2);
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + at.frame * 2)) << "order " << order;
        xmsolo_get_position(p.get(), &at);
        // The test also asserts that two seconds from the start of each of these orders stay
        // inside that order.
        EXPECT_EQ(at.order, order);
    }
}

TEST(Api, LoopsPlayThePassesAskedFor) {
    const std::vector<uint8_t> song = xmw::WriteXm(SmallSong(2));
    PlayerPtr once = Open(song);
    // Frames in one pass; by default a player plays the song once and then ends.
    const size_t pass = RenderAll(once.get(), {999}).size() / 2;
    ASSERT_GT(pass, 0u);
    EXPECT_EQ(xmsolo_loop_count(once.get()), 0);
    int16_t frame[2];
    // An ended player returns nothing more.
    EXPECT_EQ(xmsolo_render_s16(once.get(), frame, 1), 0u);

    PlayerPtr thrice = Open(song);
    ASSERT_EQ(xmsolo_set_loops(thrice.get(), 3), XMSOLO_OK);
    EXPECT_EQ(RenderAll(thrice.get(), {999}).size() / 2, 3 * pass);  // the song restarts with nothing held over
    // loop_count counts restarts: none after one pass, two after three passes.
    EXPECT_EQ(xmsolo_loop_count(thrice.get()), 2);
    EXPECT_TRUE(xmsolo_ended(thrice.get()));

    // An ended song goes on when the setting allows more.
    ASSERT_EQ(xmsolo_set_loops(once.get(), XMSOLO_LOOP_FOREVER), XMSOLO_OK);
    // Raising the pass count clears the ended state without rewinding the frames already played.
    EXPECT_FALSE(xmsolo_ended(once.get()));
    // The forever setting never ends the song, so only the limit stops this render.
    EXPECT_EQ(RenderAll(once.get(), {999}, 10 * pass).size() / 2, 10 * pass);
    EXPECT_EQ(xmsolo_loop_count(once.get()), 10);
    // Fewer passes than already played: the song stops at its next end.
    ASSERT_EQ(xmsolo_set_loops(once.get(), 1), XMSOLO_OK);
    // The pass that begins now is the last one allowed, so at most one more pass is rendered.
    EXPECT_LE(RenderAll(once.get(), {999}).size() / 2, pass);
    EXPECT_TRUE(xmsolo_ended(once.get()));
    EXPECT_EQ(xmsolo_loop_count(once.get()), 11);  // the last pass had begun
}

TEST(Api, DurationIsWhatOnePassRendersAndLeavesThePlayerAlone) {
    const std::vector<std::vector<uint8_t>> songs = {EmbeddedSong(), xmw::WriteXm(SmallSong(3))};
    for (const std::vector<uint8_t>& song : songs) {
        for (xmsolo_effects effects : {XMSOLO_EFFECTS_CLASSIC, XMSOLO_EFFECTS_FULL}) {
            PlayerPtr whole = Open(song);
            // Each effect set gets its own reference pass, since the two sets may render different
            // lengths.
            xmsolo_set_effects(whole.get(), effects);
            const std::vector<int16_t> pass = RenderAll(whole.get(), {1 << 15});
            PlayerPtr p = Open(song);
            xmsolo_set_effects(p.get(), effects);
            const std::vector<int16_t> before = RenderAll(p.get(), {1000}, 3000);
            // Asked after 3000 frames, the duration must still report a full pass from the start,
            // not the frames remaining.
            EXPECT_EQ(xmsolo_get_duration_frames(p.get()), static_cast<int64_t>(pass.size() / 2));
            // Asked in the middle of playing, it changes nothing of what comes next.
            const std::vector<int16_t> after = RenderAll(p.get(), {1 << 15});
            // The frames before and after the query must add up to exactly one pass.
            ASSERT_EQ(before.size() + after.size(), pass.size());
            EXPECT_TRUE(std::equal(after.begin(), after.end(), pass.begin() + static_cast<ptrdiff_t>(before.size())));
        }
    }
    // -1 signals a null player.
    EXPECT_EQ(xmsolo_get_duration_frames(nullptr), -1);
}

TEST(Api, SongInformationAndNames) {
    xmw::ModuleSpec spec = SmallSong(3);
    spec.name = "Name Padded";
    spec.restartPosition = 1;
    spec.instruments.push_back(spec.instruments[0]);
    spec.instruments[1].name = "second one";
    // Opened at 48000 Hz so the rate field is checked against a value other than the default.
    PlayerPtr p = Open(xmw::WriteXm(spec), 48000);
    ASSERT_TRUE(p);
    xmsolo_song_info info;
    ASSERT_EQ(xmsolo_get_song_info(p.get(), &info), XMSOLO_OK);
    EXPECT_STREQ(info.name, "Name Padded");
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.song_length, 3);
    EXPECT_EQ(info.restart_position, 1);
    // Two patterns, even though the order list has three entries.
    EXPECT_EQ(info.patterns, 2);
    EXPECT_EQ(info.instruments, 2);
    EXPECT_EQ(info.default_speed, 3);
    EXPECT_EQ(info.default_bpm, 150);
    EXPECT_EQ(info.linear_frequencies, 1);
    EXPECT_EQ(info.rate, 48000);
    EXPECT_STREQ(xmsolo_instrument_name(p.get(), 0), "tone");
    EXPECT_STREQ(xmsolo_instrument_name(p.get(), 1), "second one");
    EXPECT_EQ(xmsolo_order_pattern(p.get(), 1), 1);
    // The orders alternate patterns 0 and 1, so order 2 plays pattern 0.
    EXPECT_EQ(xmsolo_order_pattern(p.get(), 2), 0);

    PlayerPtr embedded = Open(EmbeddedSong());
    ASSERT_EQ(xmsolo_get_song_info(embedded.get(), &info), XMSOLO_OK);
    EXPECT_STRNE(info.name, "");
    EXPECT_EQ(info.song_length, 40);
    // The count comes from the header, not from counting instruments that hold samples.
    EXPECT_EQ(info.instruments, 22);  // as its header counts them
}

TEST(Api, PositionFollowsTheLastFrameReturned) {
    const std::vector<uint8_t> song = xmw::WriteXm(SmallSong(4));
    PlayerPtr p = Open(song);
    xmsolo_position at;
    ASSERT_EQ(xmsolo_get_position(p.get(), &at), XMSOLO_OK);
    EXPECT_EQ(at.order, 0);
    EXPECT_EQ(at.row, 0);
    EXPECT_EQ(at.frame, 0);
    EXPECT_EQ(at.speed, 3);
    EXPECT_EQ(at.bpm, 150);
    // 150 BPM: a tick lasts 44100 * 2.5 / 150 = 735 frames; rows last three ticks.
    struct Case {
        size_t frames;  // in all so far
        int32_t row, tick;
    };
    // A tick covers frames 0 to 734, so after 735 frames the last frame is still tick 0, and the
    // 736th frame is the first of tick 1. 2205 = 3 * 735 closes row 0, 2206 opens row 1, and 4411
    // = 6 * 735 + 1 is the first frame of row 2.
    const Case cases[] = {{1, 0, 0}, {735, 0, 0}, {736, 0, 1}, {2205, 0, 2}, {2206, 1, 0}, {4411, 2, 0}};
    size_t done = 0;
    for (const Case& c : cases) {
        // Renders only the difference from the previous case, so the frame counts in cases are
        // running totals.
        std::vector<int16_t> buffer((c.frames - done) * 2);
        ASSERT_EQ(xmsolo_render_s16(p.get(), buffer.data(), c.frames - done), c.frames - done);
        done = c.frames;
        ASSERT_EQ(xmsolo_get_position(p.get(), &at), XMSOLO_OK);
        EXPECT_EQ(at.row, c.row) << c.frames;
        EXPECT_EQ(at.tick, c.tick) << c.frames;
        EXPECT_EQ(at.frame, static_cast<int64_t>(c.frames));
        // seconds is the frame count divided by the rate, exactly.
        EXPECT_DOUBLE_EQ(at.seconds, static_cast<double>(c.frames) / 44100.0);
    }
    // Order 0 of SmallSong plays pattern 0.
    EXPECT_EQ(at.pattern, 0);
}

TEST(Api, MutedChannelsGoOnSilentlyAndComeBackInPlace) {
    // Channel 1 spells out channel 0: muting either gives half of the same signal.
    xmw::ModuleSpec spec = SmallSong(2);
    for (xmw::PatternSpec& pattern : spec.patterns)
        for (int row = 0; row < 4; ++row) xmw::At(pattern, row, 1, 2) = xmw::At(pattern, row, 0, 2) = {49, 1, 0, 0, 0};
    const std::vector<uint8_t> song = xmw::WriteXm(spec);
    constexpr size_t FRAMES = 20000;
    PlayerPtr both = Open(song);
    const std::vector<int16_t> full = RenderAll(both.get(), {FRAMES}, FRAMES);
    std::vector<std::vector<int16_t>> halves;
    for (int32_t muted = 0; muted < 2; ++muted) {
        PlayerPtr p = Open(song);
        // Muted before any frame is rendered, so the muted half covers the song from frame 0.
        ASSERT_EQ(xmsolo_set_channel_muted(p.get(), muted, 1), XMSOLO_OK);
        xmsolo_channel_state state;
        ASSERT_EQ(xmsolo_get_channel_state(p.get(), muted, &state), XMSOLO_OK);
        // The mute flag shows in the channel state as soon as it is set.
        EXPECT_EQ(state.muted, 1);
        halves.push_back(RenderAll(p.get(), {FRAMES / 2}, FRAMES / 2));
        // Unmuted again: from the next block on, exactly what the unmuted player renders there.
        ASSERT_EQ(xmsolo_set_channel_muted(p.get(), muted, 0), XMSOLO_OK);
        const std::vector<int16_t> rest = RenderAll(p.get(), {FRAMES / 2}, FRAMES / 2);
        // Rounds the switch point up to a block boundary: (10000 + 883) / 884 = 12, and 12 * 884 =
        // 10608. So the first 608 frames of rest are not compared.
        const size_t nextBlock = (FRAMES / 2 + BLOCK_FRAMES - 1) / BLOCK_FRAMES * BLOCK_FRAMES;
        EXPECT_TRUE(std::equal(rest.begin() + static_cast<ptrdiff_t>(nextBlock - FRAMES / 2) * 2, rest.end(),
                               full.begin() + static_cast<ptrdiff_t>(nextBlock) * 2))
            << "channel " << muted;
    }
    // Muting either copy leaves the same signal, which shows that muting silences just the one
    // channel.
    EXPECT_TRUE(halves[0] == halves[1]);
    // The muted render must differ from the unmuted one, so the mute had an effect.
    EXPECT_FALSE(std::equal(halves[0].begin(), halves[0].end(), full.begin()));
    bool sounding = false;
    for (int16_t s : halves[0]) sounding = sounding || s != 0;
    EXPECT_TRUE(sounding);
}

TEST(Api, ChannelStateTellsNotesAndTriggers) {
    const std::vector<uint8_t> song = xmw::WriteXm(SmallSong(2));
    PlayerPtr p = Open(song);
    xmsolo_channel_state state;
    // Before any frame is rendered, the channel reports no note (-1), no instrument (0), no
    // trigger frame (-1) and no triggers.
    ASSERT_EQ(xmsolo_get_channel_state(p.get(), 1, &state), XMSOLO_OK);
    EXPECT_EQ(state.note, -1);
    EXPECT_EQ(state.instrument, 0);
    EXPECT_EQ(state.last_trigger_frame, -1);
    EXPECT_EQ(state.triggers, 0u);
    // Row 1 (channel 1, note 41 = E-3, 0-based 40) starts one row of three 735-frame ticks in.
    RenderAll(p.get(), {1000}, 3000);
    ASSERT_EQ(xmsolo_get_channel_state(p.get(), 1, &state), XMSOLO_OK);
    EXPECT_EQ(state.note, 40);
    EXPECT_EQ(state.instrument, 1);
    EXPECT_EQ(state.triggers, 1u);
    EXPECT_EQ(state.last_trigger_frame, 2205);
    EXPECT_EQ(state.active, 1);
    EXPECT_EQ(state.volume, 64);
    // 64 and 128 are the values for full volume and centre pan, as no cell here changes them.
    EXPECT_EQ(state.pan, 128);
    EXPECT_GT(state.voice_volume, 0);
}

TEST(Api, OpeningRefusesWithTheReason) {
    const std::vector<uint8_t> song = EmbeddedSong();
    xmw::ModuleSpec tooWide = SmallSong();
    tooWide.channels = 33;
    xmw::ModuleSpec noOrders = SmallSong();
    noOrders.orders.clear();
    xmw::ModuleSpec tooFast = SmallSong();
    // A bpm of 0 is refused as an unsupported tempo.
    tooFast.bpm = 0;
    const std::string text = "Not a module at all, just some text that is long enough to be read.";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t rate;
        xmsolo_error expected;
    };
    const Case cases[] = {
        {"text", {text.begin(), text.end()}, RATE, XMSOLO_ERROR_NOT_XM},
        {"empty", {}, RATE, XMSOLO_ERROR_NOT_XM},
        {"signature only", {song.begin(), song.begin() + 17}, RATE, XMSOLO_ERROR_TRUNCATED},
        {"half a signature", {song.begin(), song.begin() + 9}, RATE, XMSOLO_ERROR_TRUNCATED},
        {"header cut", {song.begin(), song.begin() + 100}, RATE, XMSOLO_ERROR_TRUNCATED},
        {"patterns cut", {song.begin(), song.begin() + 5000}, RATE, XMSOLO_ERROR_TRUNCATED},
        {"33 channels", xmw::WriteXm(tooWide), RATE, XMSOLO_ERROR_UNSUPPORTED_CHANNELS},
        {"no orders", xmw::WriteXm(noOrders), RATE, XMSOLO_ERROR_UNSUPPORTED_SONG_LENGTH},
        {"tempo 0", xmw::WriteXm(tooFast), RATE, XMSOLO_ERROR_UNSUPPORTED_TEMPO},
        {"rate too low", song, XMSOLO_MIN_RATE - 1, XMSOLO_ERROR_BAD_RATE},
        {"rate too high", song, XMSOLO_MAX_RATE + 1, XMSOLO_ERROR_BAD_RATE},
    };
    for (const Case& c : cases) {
        xmsolo_error error = XMSOLO_OK;
        // Each failing open must return null and report the case's reason.
        xmsolo_player* p = xmsolo_open_memory(c.bytes.data(), c.bytes.size(), c.rate, &error);
        EXPECT_EQ(p, nullptr) << c.what;
        EXPECT_EQ(error, c.expected) << c.what << ": " << xmsolo_error_text(error);
        xmsolo_close(p);
        // The error pointer may be null.
        EXPECT_EQ(xmsolo_open_memory(c.bytes.data(), c.bytes.size(), c.rate, nullptr), nullptr) << c.what;
    }
    xmsolo_error error = XMSOLO_OK;
    // A null buffer with a nonzero size is refused as an invalid argument.
    EXPECT_EQ(xmsolo_open_memory(nullptr, 10, RATE, &error), nullptr);
    EXPECT_EQ(error, XMSOLO_ERROR_INVALID_ARGUMENT);
    // The extreme rates themselves play.
    for (int32_t rate : {XMSOLO_MIN_RATE, XMSOLO_MAX_RATE}) {
        PlayerPtr p = Open(song, rate);
        ASSERT_TRUE(p) << rate;
        // 5000 frames at two values each.
        EXPECT_EQ(RenderAll(p.get(), {1000}, 5000).size(), 10000u) << rate;
    }
}

// mkstemp replaces the XXXXXX with a unique name and creates the file; the destructor deletes it
// when the test ends.
struct TempFile {
    std::filesystem::path path;
    explicit TempFile(const std::vector<uint8_t>& bytes) {
        char name[] = "/tmp/xmsolo-api-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        FILE* f = fdopen(fd, "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~TempFile() { std::filesystem::remove(path); }
};

TEST(Api, FileAndCallbacksGiveWhatMemoryGives) {
    const std::vector<uint8_t> song = EmbeddedSong();
    constexpr size_t FRAMES = 44100 * 2;
    PlayerPtr fromMemory = Open(song);
    const std::vector<int16_t> expected = RenderAll(fromMemory.get(), {FRAMES}, FRAMES);

    TempFile file(song);
    xmsolo_error error = XMSOLO_ERROR_INVALID_ARGUMENT;
    PlayerPtr fromFile(xmsolo_open_file(file.path.c_str(), RATE, &error));
    ASSERT_TRUE(fromFile) << xmsolo_error_text(error);
    EXPECT_EQ(error, XMSOLO_OK);
    EXPECT_TRUE(RenderAll(fromFile.get(), {FRAMES}, FRAMES) == expected);

    // The state shared by the three callbacks below: the bytes and the current offset in them.
    struct Reader {
        const std::vector<uint8_t>* bytes;
        int64_t at;
    } reader{&song, 0};
    const xmsolo_callbacks callbacks{
        [](void* user, void* buffer, size_t n) -> size_t {
            auto* r = static_cast<Reader*>(user);
            // read copies at most the bytes left and returns the count copied; 0 means the end has
            // been reached.
            const size_t left = r->bytes->size() - static_cast<size_t>(r->at);
            n = n < left ? n : left;
            std::memcpy(buffer, r->bytes->data() + r->at, n);
            r->at += static_cast<int64_t>(n);
            return n;
        },
        [](void* user, int64_t offset, int whence) -> int {
            auto* r = static_cast<Reader*>(user);
            // whence 0, 1 and anything else measure from the start, the current offset and the
            // end, respectively.
            const int64_t base = whence == 0 ? 0 : whence == 1 ? r->at : static_cast<int64_t>(r->bytes->size());
            // A seek before the start or past the end is refused with -1, and the offset stays
            // where it was.
            if (base + offset < 0 || base + offset > static_cast<int64_t>(r->bytes->size())) return -1;
            r->at = base + offset;
            return 0;
        },
        [](void* user) -> int64_t { return static_cast<Reader*>(user)->at; }};
    PlayerPtr fromCallbacks(xmsolo_open_callbacks(&callbacks, &reader, RATE, &error));
    ASSERT_TRUE(fromCallbacks) << xmsolo_error_text(error);
    EXPECT_TRUE(RenderAll(fromCallbacks.get(), {FRAMES}, FRAMES) == expected);

    // Missing functions, a stream that fails, one that claims to be huge, paths that are no song file.
    xmsolo_callbacks partial = callbacks;
    // All three functions are required; a missing tell is refused as an invalid argument.
    partial.tell = nullptr;
    EXPECT_EQ(xmsolo_open_callbacks(&partial, &reader, RATE, &error), nullptr);
    EXPECT_EQ(error, XMSOLO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(xmsolo_open_callbacks(nullptr, &reader, RATE, &error), nullptr);
    EXPECT_EQ(error, XMSOLO_ERROR_INVALID_ARGUMENT);
    xmsolo_callbacks failing = callbacks;
    failing.read = [](void*, void*, size_t) -> size_t { return 0; };
    // The successful open above moved the shared offset, so it is reset for the next stream.
    reader.at = 0;
    EXPECT_EQ(xmsolo_open_callbacks(&failing, &reader, RATE, &error), nullptr);
    // A read that returns nothing is reported as a stream failure.
    EXPECT_EQ(error, XMSOLO_ERROR_STREAM);
    xmsolo_callbacks huge = callbacks;
    // A stream claiming 2^33 = 8589934592 bytes is refused as too large.
    huge.tell = [](void*) -> int64_t { return int64_t{1} << 33; };
    EXPECT_EQ(xmsolo_open_callbacks(&huge, &reader, RATE, &error), nullptr);
    EXPECT_EQ(error, XMSOLO_ERROR_TOO_LARGE);
    EXPECT_EQ(xmsolo_open_file("/nonexistent/song.xm", RATE, &error), nullptr);
    EXPECT_EQ(error, XMSOLO_ERROR_FILE);
    // A directory path fails to open as a file.
    EXPECT_EQ(xmsolo_open_file(std::filesystem::temp_directory_path().c_str(), RATE, &error), nullptr);
    EXPECT_EQ(error, XMSOLO_ERROR_FILE);
    EXPECT_EQ(xmsolo_open_file(nullptr, RATE, &error), nullptr);
    EXPECT_EQ(error, XMSOLO_ERROR_INVALID_ARGUMENT);
    TempFile cut({song.begin(), song.begin() + 5000});
    EXPECT_EQ(xmsolo_open_file(cut.path.c_str(), RATE, &error), nullptr);
    // A cut file is reported the same way as the cut memory image in the opening test.
    EXPECT_EQ(error, XMSOLO_ERROR_TRUNCATED);
}

// A song whose file ends inside its sample data opens with the frames that are there, as the
// established players play it: as long as the whole song, and sounding.
TEST(Api, ASongCutInsideItsSampleDataOpensAndPlays) {
    const std::vector<uint8_t> song = EmbeddedSong();
    // 1000 bytes off the end. Unlike the 5000-byte prefix the opening test refuses, this cut
    // leaves the header and patterns whole and falls inside sample data.
    const std::vector<uint8_t> cut(song.begin(), song.end() - 1000);
    xmsolo_error error = XMSOLO_ERROR_TRUNCATED;
    PlayerPtr whole = Open(song, RATE);
    PlayerPtr part(xmsolo_open_memory(cut.data(), cut.size(), RATE, &error));
    ASSERT_NE(part, nullptr) << xmsolo_error_text(error);
    EXPECT_EQ(error, XMSOLO_OK);
    // The missing sample bytes do not change the song's length.
    EXPECT_EQ(xmsolo_get_duration_frames(part.get()), xmsolo_get_duration_frames(whole.get()));
    std::vector<int16_t> frames(2 * RATE);
    // One second of frames, which must come back in full.
    EXPECT_EQ(xmsolo_render_s16(part.get(), frames.data(), RATE), static_cast<size_t>(RATE));
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](int16_t v) { return v != 0; }));
}

// Instrument 1 holds sampleCount samples, each a constant level of its own, reached by the key map given.
xmw::ModuleSpec ManySampleSong(int sampleCount, const std::array<uint8_t, 96>& keys) {
    // One channel, one order, and an empty pattern that NotesOnRows fills. Instrument 1 gets
    // sampleCount looping samples.
    xmw::ModuleSpec spec;
    spec.channels = 1;
    spec.orders = {0};
    spec.patterns.resize(1);
    spec.instruments.resize(1);
    for (int s = 0; s < sampleCount; ++s) {
        xmw::SampleSpec sample;
        // Each sample is a constant level s * 3 - 50 (sample 0 is -50, sample 16 is -2, sample 31
        // is 43), so the output shows which sample sounds.
        sample.frames.assign(16, static_cast<int16_t>(s * 3 - 50));
        sample.loop = xmw::FORWARD_LOOP;
        sample.loopLength = 16;
        spec.instruments[0].samples.push_back(sample);
    }
    spec.instruments[0].noteSampleMap = keys;
    return spec;
}

std::vector<int16_t> RenderThroughLibrary(const std::vector<uint8_t>& bytes, size_t frames) {
    // Uses the raw API without PlayerPtr.
    xmsolo_error error = XMSOLO_OK;
    xmsolo_player* player = xmsolo_open_memory(bytes.data(), bytes.size(), RATE, &error);
    EXPECT_NE(player, nullptr) << xmsolo_error_text(error);
    // out starts zero-filled, so a failed open or a short render leaves silence of the full
    // length.
    std::vector<int16_t> out(2 * frames);
    if (player != nullptr) xmsolo_render_s16(player, out.data(), frames);
    xmsolo_close(player);
    return out;
}

// A row per note: note (row + 1) * 3 on instrument 1, each sounding for a row.
void NotesOnRows(xmw::ModuleSpec* spec, const std::vector<uint8_t>& instruments) {
    // One row per entry. Row r plays note (r + 1) * 3: row 0 plays note 3, and row 31 plays note
    // 96.
    spec->patterns[0].rows = static_cast<int>(instruments.size());
    for (size_t r = 0; r < instruments.size(); ++r)
        xmw::At(spec->patterns[0], static_cast<int>(r), 0, spec->channels) = {
            static_cast<uint8_t>((r + 1) * 3), instruments[r], 0, 0, 0};
}

// Every slot of a 32-sample instrument, reached through its key map, sounds as the same sample does
// as an instrument of its own; a key past the samples is silent, as a note of an instrument without
// samples is.
TEST(Api, TheKeyMapReachesEverySlotOfAWideInstrument) {
    constexpr int COUNT = 32;
    std::array<uint8_t, 96> keys{};
    // A note's slot is read at keys[note - 1]. Row r plays note 3r + 3 and so reads key 3r + 2,
    // whose slot is (r + 7) % 32. Row 0 reaches slot 7 and row 25 slot 0, so each of the 32 slots
    // is reached exactly once over 32 rows.
    for (size_t n = 0; n < keys.size(); ++n) keys[n] = static_cast<uint8_t>((n / 3 + 7) % COUNT);
    xmw::ModuleSpec wide = ManySampleSong(COUNT, keys);
    xmw::ModuleSpec apart = ManySampleSong(0, keys);
    // Keeps the same channel, order and pattern layout with no instruments, then adds one
    // instrument per row below.
    apart.instruments.clear();
    std::vector<uint8_t> wideCells, apartCells;
    for (int r = 0; r < COUNT; ++r) {
        const size_t note = static_cast<size_t>((r + 1) * 3);
        const int slot = keys[note - 1];
        xmw::InstrumentSpec single;
        // A copy of the sample the wide instrument's key map gives for this row's note.
        single.samples = {wide.instruments[0].samples[static_cast<size_t>(slot)]};
        apart.instruments.push_back(single);
        wideCells.push_back(1);
        // In the apart song, row r uses instrument r + 1, which holds just that row's sample.
        apartCells.push_back(static_cast<uint8_t>(r + 1));
    }
    NotesOnRows(&wide, wideCells);
    NotesOnRows(&apart, apartCells);
    const size_t frames = 2 * RATE;
    const std::vector<int16_t> a = RenderThroughLibrary(xmw::WriteXm(wide), frames);
    const std::vector<int16_t> b = RenderThroughLibrary(xmw::WriteXm(apart), frames);
    EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](int16_t v) { return v != 0; }));
    // Same samples, same notes and same rows, so the two renders must match value for value.
    EXPECT_EQ(a, b);

    // 17 samples: keys 16 and 20 name the 17th sample and no sample at all.
    std::array<uint8_t, 96> seventeenKeys{};
    seventeenKeys.fill(20);
    // Key index 2 belongs to note 3, row 0's note. Row 1 plays note 6, which reads index 5 and so
    // key 20.
    seventeenKeys[2] = 16;
    xmw::ModuleSpec seventeen = ManySampleSong(17, seventeenKeys);
    NotesOnRows(&seventeen, {1, 1});
    xmw::ModuleSpec one = ManySampleSong(0, seventeenKeys);
    // The second instrument is left with no samples, for row 1.
    one.instruments.resize(2);
    one.instruments[0].samples = {seventeen.instruments[0].samples[16]};
    // This instrument holds just one sample, so every key maps to slot 0.
    one.instruments[0].noteSampleMap.fill(0);
    NotesOnRows(&one, {1, 2});
    const std::vector<int16_t> c = RenderThroughLibrary(xmw::WriteXm(seventeen), frames);
    EXPECT_TRUE(std::any_of(c.begin(), c.end(), [](int16_t v) { return v != 0; }));
    // Row 0 must sound the 17th sample, and row 1 must be as silent as a note on an instrument
    // with no samples.
    EXPECT_EQ(c, RenderThroughLibrary(xmw::WriteXm(one), frames));
}

}  // namespace
