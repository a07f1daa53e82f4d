// Fuzz target: the public C API as a caller drives it. The input's last byte says how many bytes before
// it are a script of calls; the rest is the song (a small song of the XM writer when it does not load).
// The script opens a player at some rate and makes any calls, with any values: renders of any size in
// both formats, seeks by order, row and time, loops, effect sets, render settings, levels, mutes,
// durations, queries, song data and row timing. Afterwards a fresh player checks
// that one pass renders exactly the frames the duration says. A broken rule aborts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "include/xmsolo/xmsolo.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

// Any rate that keeps even the fallback song from opening must be refused as
// XMSOLO_ERROR_BAD_RATE.
constexpr int32_t RATES[] = {XMSOLO_DEFAULT_RATE, XMSOLO_MIN_RATE, 48000, XMSOLO_MAX_RATE, 0, 7999, 192001, -1};
// Render reduces its requested count modulo this value, and CheckDuration renders in chunks of
// this size.
constexpr size_t MOST_FRAMES_PER_CALL = 8192;
// The duration check renders a whole pass at the lowest rate; songs longer than this are not rendered.
constexpr int64_t MOST_CHECKED_FRAMES = int64_t{XMSOLO_MIN_RATE} * 30;
// An hour at the lowest rate is the largest duration accepted, in frames.
constexpr int64_t HOUR_SECONDS = 3600;

// Aborting makes libFuzzer keep the input as a crash.
[[noreturn]] void Broken(const char* rule) {
    std::fprintf(stderr, "fuzz check failed: %s\n", rule);
    std::abort();
}

void Check(bool holds, const char* rule) {
    if (!holds) Broken(rule);
}

// The script's bytes, read front to back; zeros once it is used up.
struct Script {
    const uint8_t* bytes;
    size_t size;
    size_t at;
    bool done() const { return at >= size; }
    // Past the end every byte reads as 0, so Int() then gives 0 and Small() gives -1.
    uint8_t Byte() { return at < size ? bytes[at++] : 0; }
    int32_t Int() {
        uint32_t v = 0;
        // Big-endian: bytes 01 02 03 04 give 0x01020304.
        for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
        return static_cast<int32_t>(v);
    }
    // Mostly small values, sometimes any.
    int32_t Small(int32_t range) {
        const uint8_t b = Byte();
        // Yields -1 to range-2, so every range includes an invalid -1. For example, Small(40) maps
        // bytes 0 to 254 onto -1 to 38. A 0xFF byte switches to a full four-byte Int for extreme
        // values.
        return b == 0xFF ? Int() : static_cast<int32_t>(b % range) - 1;
    }
};

const std::vector<uint8_t>& FallbackSong() {
    // Built on first use and reused by every later run: two channels, speed 3, one looped 32-frame
    // sample, and two 8-row patterns played in orders 0, 1, 0.
    static const std::vector<uint8_t> song = [] {
        xmw::ModuleSpec spec;
        spec.channels = 2;
        spec.speed = 3;
        spec.orders = {0, 1, 0};
        xmw::InstrumentSpec tone;
        xmw::SampleSpec sample;
        // Frames step by 1500 from -12000, so frame 0 is -12000 and frame 15 is 10500, repeating
        // every 16 frames.
        for (int i = 0; i < 32; ++i) sample.frames.push_back(static_cast<int16_t>((i % 16) * 1500 - 12000));
        sample.loop = xmw::PINGPONG_LOOP;
        sample.loopLength = 32;
        tone.samples.push_back(sample);
        spec.instruments.push_back(tone);
        for (int p = 0; p < 2; ++p) {
            xmw::PatternSpec pattern;
            pattern.rows = 8;
            for (int row = 0; row < 8; row += 2)
                xmw::At(pattern, row, p, 2) = {static_cast<uint8_t>(40 + row), 1, 0, static_cast<uint8_t>(p ? 0xA : 0x4), 0x35};
            spec.patterns.push_back(pattern);
        }
        return xmw::WriteXm(spec);
    }();
    return song;
}

void Render(xmsolo_player* p, Script& s, bool asFloat) {
    // The count from two script bytes is reduced modulo MOST_FRAMES_PER_CALL, so requests run from
    // 0 to 8191 frames.
    const auto frames = static_cast<size_t>(static_cast<uint16_t>((s.Byte() << 8) | s.Byte())) % MOST_FRAMES_PER_CALL;
    // A 0xFF byte passes a null buffer, which must yield zero frames.
    const bool noBuffer = s.Byte() == 0xFF;
    if (asFloat) {
        // The extra element gives a zero-frame request a real buffer to write into.
        std::vector<float> out(frames * 2 + 1);
        const size_t got = xmsolo_render_f32(p, noBuffer ? nullptr : out.data(), frames);
        Check(got <= frames && (!noBuffer || got == 0), "render_f32 gives at most what was asked");
        // Only the got frames written are checked, at two floats per frame.
        for (size_t i = 0; i < got * 2; ++i) Check(std::isfinite(out[i]), "rendered floats are finite");
    } else {
        std::vector<int16_t> out(frames * 2 + 1);
        const size_t got = xmsolo_render_s16(p, noBuffer ? nullptr : out.data(), frames);
        Check(got <= frames && (!noBuffer || got == 0), "render_s16 gives at most what was asked");
    }
}

void Query(const xmsolo_player* p, Script& s) {
    xmsolo_position at;
    xmsolo_song_info info;
    xmsolo_channel_state state;
    const bool hasInfo = xmsolo_get_song_info(p, &info) == XMSOLO_OK;
    // Range checks need both answers; if either query fails, nothing is asserted.
    if (xmsolo_get_position(p, &at) == XMSOLO_OK && hasInfo) {
        Check(at.order >= 0 && at.order < info.song_length, "the position lies inside the song");
        Check(at.frame >= 0, "the position's frame is a count");
    }
    // Asks for channels outside the song as well, since a success must name a real channel.
    const int32_t channel = s.Small(40);
    if (xmsolo_get_channel_state(p, channel, &state) == XMSOLO_OK)
        Check(hasInfo && channel >= 0 && channel < info.channels, "channel states exist for song channels only");
    const int32_t index = s.Small(140);
    const char* name = xmsolo_instrument_name(p, index);
    if (name != nullptr) Check(hasInfo && index >= 0 && index < info.instruments, "names of instruments only");
    // These results go unchecked; the calls run only so that every query meets every state.
    xmsolo_order_pattern(p, s.Small(300));
    Check(xmsolo_loop_count(p) >= 0, "the loop count is a count");
    xmsolo_ended(p);
    xmsolo_get_effects(p);
}

// Pattern cells, samples and the order list: answers for what the song has, refusals for the rest.
void SongData(const xmsolo_player* p, Script& s) {
    xmsolo_song_info info;
    if (xmsolo_get_song_info(p, &info) != XMSOLO_OK) Broken("an open player has song information");
    const int32_t pattern = s.Small(260);
    const int32_t rows = xmsolo_pattern_rows(p, pattern);
    // A positive row count comes exactly for patterns 0 to patterns-1, and is never above 256.
    Check((rows > 0) == (pattern >= 0 && pattern < info.patterns) && rows <= 256, "rows of the song's patterns only");
    const int32_t row = s.Small(260);
    const int32_t channel = s.Small(40);
    xmsolo_pattern_cell cell;
    const bool inside = rows > 0 && row >= 0 && row < rows && channel >= 0 && channel < info.channels;
    Check((xmsolo_get_pattern_cell(p, pattern, row, channel, &cell) == XMSOLO_OK) == inside, "cells of the song only");
    if (inside) Check(cell.note <= 97 && cell.instrument <= 128, "cells as a file can store them");
    const int32_t instrument = s.Small(140);
    const int32_t samples = xmsolo_sample_count(p, instrument);
    Check(samples >= 0 && samples <= 32, "an instrument has 0 to 32 samples");
    const int32_t sample = s.Small(40);
    Check((xmsolo_sample_name(p, instrument, sample) != nullptr) == (sample >= 0 && sample < samples), "names of samples only");
    // The returned count must equal the song length whatever count is passed in, -1 included.
    int32_t orders[256];
    Check(xmsolo_get_order_list(p, orders, s.Small(300)) == info.song_length, "the order list is the song's");
}

// Frames to the next row and tick, and rendering up to a row's end: never past it.
void RowTiming(xmsolo_player* p, Script& s) {
    const int64_t row = xmsolo_frames_to_next_row(p);
    const int64_t tick = xmsolo_frames_to_next_tick(p);
    // Both counts may be 0 at a boundary; the next tick can never lie beyond the next row.
    Check(row >= 0 && tick >= 0 && tick <= row, "the next tick comes no later than the next row");
    // Requests run from 0 to 16320 frames in steps of 64, so byte 3 asks for 192.
    const auto frames = static_cast<size_t>(s.Byte()) * 64;
    std::vector<int16_t> out(frames * 2 + 1);
    const size_t got = xmsolo_render_row_s16(p, out.data(), frames);
    // When row is 0, the remaining count says nothing about the row about to start, so only the
    // request bounds got.
    Check(got <= frames && (row == 0 || static_cast<int64_t>(got) <= row), "rendering by rows stops at a row's end");
    Check(xmsolo_get_duration_seconds(p) >= 0.0, "a duration in seconds is not negative");
}

// A fresh player: one pass renders exactly the frames the duration says (when the duration is a length
// the song reaches, and short enough to render here).
void CheckDuration(const std::vector<uint8_t>& song, xmsolo_effects effects) {
    // The lowest rate keeps a 30-second pass small. No error is asked for, because this song has
    // already opened once.
    xmsolo_player* p = xmsolo_open_memory(song.data(), song.size(), XMSOLO_MIN_RATE, nullptr);
    if (p == nullptr) Broken("a song that opened once opens again");
    // The last accepted effect set is applied before the duration is read, so the duration and the
    // render agree.
    xmsolo_set_effects(p, effects);
    const int64_t duration = xmsolo_get_duration_frames(p);
    Check(duration >= 1 && duration <= HOUR_SECONDS * XMSOLO_MIN_RATE, "a duration is at least a tick, at most an hour");
    // Longer songs only get the range check.
    if (duration <= MOST_CHECKED_FRAMES) {
        std::vector<int16_t> out(2 * MOST_FRAMES_PER_CALL);
        int64_t total = 0;
        for (;;) {
            const size_t got = xmsolo_render_s16(p, out.data(), MOST_FRAMES_PER_CALL);
            total += static_cast<int64_t>(got);
            // A short return ends the pass. Stopping once total exceeds duration keeps an endless
            // song from rendering forever, and the equality check below then fails.
            if (got < MOST_FRAMES_PER_CALL || total > duration) break;
        }
        Check(total == duration, "one pass renders the frames the duration says");
        Check(xmsolo_ended(p) == 1, "after one pass the song has ended");
    }
    xmsolo_close(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The last byte is the script length; if it exceeds the bytes before it, everything before it
    // is script. For example, 100 bytes ending in 10 make bytes 89 to 98 the script and bytes 0 to
    // 88 the song.
    size_t scriptSize = size == 0 ? 0 : data[size - 1];
    if (size == 0 || scriptSize > size - 1) scriptSize = size == 0 ? 0 : size - 1;
    Script s{size == 0 ? nullptr : data + (size - 1 - scriptSize), scriptSize, 0};
    std::vector<uint8_t> song(data, data + (size == 0 ? 0 : size - 1 - scriptSize));

    // The script's first byte picks the rate, so an empty script plays at RATES[0].
    const int32_t rate = RATES[s.Byte() % (sizeof RATES / sizeof RATES[0])];
    xmsolo_error error = XMSOLO_OK;
    xmsolo_player* p = xmsolo_open_memory(song.data(), song.size(), rate, &error);
    if (p == nullptr) {
        Check(error != XMSOLO_OK, "a refusal says why");
        // song is replaced by the fallback, so CheckDuration reopens the song that actually
        // played.
        song = FallbackSong();
        p = xmsolo_open_memory(song.data(), song.size(), rate, &error);
        if (p == nullptr) {
            // The fallback must open at every accepted rate, so a failure here may only be a rate
            // refusal.
            Check(error == XMSOLO_ERROR_BAD_RATE, "the writer's song opens at every valid rate");
            return 0;
        }
    }
    // Changes only when set_effects succeeds, so CheckDuration can rebuild the same set.
    xmsolo_effects effects = XMSOLO_EFFECTS_FULL;
    while (!s.done()) {
        // Each command byte picks one of 15 actions, and the action reads its own arguments from
        // the bytes after it.
        switch (s.Byte() % 15) {
            case 0: Render(p, s, false); break;
            case 1: Render(p, s, true); break;
            case 2: {
                const int32_t order = s.Small(260);
                xmsolo_song_info info;
                xmsolo_get_song_info(p, &info);
                const xmsolo_error e = xmsolo_seek_order(p, order);
                Check((e == XMSOLO_OK) == (order >= 0 && order < info.song_length), "seeks to orders of the song only");
                break;
            }
            case 3: {
                const int32_t passes = s.Small(5);
                const xmsolo_error e = xmsolo_set_loops(p, passes);
                // Only 1 or more passes, or XMSOLO_LOOP_FOREVER, may be accepted.
                Check((e == XMSOLO_OK) == (passes >= 1 || passes == XMSOLO_LOOP_FOREVER), "loop counts of 1 or more");
                break;
            }
            case 4: {
                const int32_t value = s.Small(4);
                const xmsolo_error e = xmsolo_set_effects(p, static_cast<xmsolo_effects>(value));
                // Small(4) gives -1 to 2, of which only 0 and 1 name effect sets.
                Check((e == XMSOLO_OK) == (value == 0 || value == 1), "the two effect sets only");
                if (e == XMSOLO_OK) effects = static_cast<xmsolo_effects>(value);
                break;
            }
            case 5: xmsolo_set_channel_muted(p, s.Small(40), s.Byte() & 1); break;
            case 6: {
                xmsolo_position before, after;
                xmsolo_get_position(p, &before);
                const int64_t duration = xmsolo_get_duration_frames(p);
                xmsolo_get_position(p, &after);
                Check(duration >= 1, "a duration is at least a tick");
                // Computing a duration must not move playback.
                Check(before.frame == after.frame && before.order == after.order && before.row == after.row,
                      "a duration leaves the position alone");
                break;
            }
            case 7: Query(p, s); break;
            case 8: xmsolo_error_text(static_cast<xmsolo_error>(s.Small(20))); break;
            case 9: {
                xmsolo_song_info info;
                xmsolo_get_song_info(p, &info);
                const int32_t order = s.Small(260);
                const int32_t row = s.Small(260);
                const xmsolo_error e = xmsolo_seek_order_row(p, order, row);
                // A row past its pattern's end goes unchecked: either answer passes.
                if (order < 0 || order >= info.song_length || row < 0) Check(e != XMSOLO_OK, "rows of the song only");
                break;
            }
            case 10: {
                // A 0xFF byte asks for -1 s. Otherwise the low 16 bits over 256 give 0 to just
                // under 256 s, in steps of 1/256 s.
                const double seconds = s.Byte() == 0xFF ? -1.0 : static_cast<double>(static_cast<uint16_t>(s.Int())) / 256.0;
                const xmsolo_error e = xmsolo_seek_seconds(p, seconds);
                Check((e == XMSOLO_OK) == (seconds >= 0.0), "seeks to times from 0 on");
                break;
            }
            case 11: {
                // Any key, any value: refused or taken, never undefined.
                const auto key = static_cast<xmsolo_render_option>(s.Small(10));
                // Negative, huge and NaN values are included; only that set and get return is
                // tested, not what they return.
                const double values[] = {0, 1, 2, 3, 0.5, 16, 100, 200, 201, -1, 1e9, NAN};
                const double value = values[s.Byte() % (sizeof values / sizeof values[0])];
                xmsolo_set_render_option(p, key, value);
                double got = 0;
                xmsolo_get_render_option(p, key, &got);
                break;
            }
            case 12: {
                // Measuring may be switched off before the read, so the level query also runs with
                // levels disabled.
                xmsolo_enable_levels(p, s.Byte() & 1);
                xmsolo_channel_levels levels;
                xmsolo_get_channel_levels(p, s.Small(40), &levels);
                break;
            }
            case 13: SongData(p, s); break;
            case 14: RowTiming(p, s); break;
        }
    }
    xmsolo_close(p);
    // Runs on the song the player actually opened, which may be the fallback, with the last effect
    // set in force.
    CheckDuration(song, effects);
    return 0;
}
