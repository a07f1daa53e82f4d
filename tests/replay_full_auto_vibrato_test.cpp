// The instrument's auto-vibrato under the full set, tick by tick: each case plays writer-made rows with an
// instrument of its own vibrato settings beside a small model of the original tracker's rule (the phase
// steps by the rate before it is read; the depth sweeps in by depth * 256 / sweep per tick in 8.8 fixed
// point and stops growing at a key-off; the wave times the depth, over 2^14 and rounded down, is added to
// the period), and the voice must sound the model's period on every tick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "replay/replay.h"
#include "tests/support/replay_fixture.h"

namespace {

using namespace replaytest;

constexpr uint8_t C4 = NOTE_C4;
constexpr uint8_t OFF = NOTE_KEY_OFF_IN_FILE;
constexpr int SPEED = 3;
constexpr int32_t AMIGA_PERIOD_OF_C4 = 1712;
constexpr double MIDDLE_C_HZ = 8363.0;
constexpr double MIX_RATE = 44100.0;

struct VibratoSettings {
    uint8_t type, sweep, depth, rate;
};

// The waveforms over a phase of 0..255, peak 64: the sine falls first (so the pitch rises first), the
// square starts low, the ramps run through half the phase and wrap.
int Wave(uint8_t type, uint8_t phase) {
    switch (type) {
        case 1: return phase < 128 ? -64 : 64;
        case 2: return ((phase / 2 + 64) % 128) - 64;
        case 3: return (((64 - phase / 2) % 128 + 128) % 128) - 64;
        default: return static_cast<int>(std::lround(-64.0 * std::sin(2.0 * std::numbers::pi * phase / 256.0)));
    }
}

struct Model {
    VibratoSettings s{};
    bool linear = true;
    int period = 0;
    uint8_t phase = 0;
    int depth = 0;  // 8.8
    bool sweeping = false, keyOn = false;

    int NotePeriod(uint8_t note) const { return linear ? 7680 - 64 * (note - 1) : AMIGA_PERIOD_OF_C4; }
    void Row(const xmw::Cell& cell) {
        if (cell.note == OFF) {
            keyOn = false;
        } else if (cell.note != 0) {
            period = NotePeriod(cell.note);
        }
        if (cell.instrument != 0 && cell.note != OFF) {
            keyOn = true;
            phase = 0;
            sweeping = s.sweep != 0;
            depth = sweeping ? 0 : s.depth * 256;
        }
    }
    // The sounding period of this tick.
    int Tick() {
        int now = depth;
        if (sweeping) {
            const int step = s.depth * 256 / s.sweep;
            now = step;
            if (keyOn) {
                depth += step;
                if (depth / 256 > s.depth) depth = s.depth * 256, sweeping = false;
                now = depth;
            }
        }
        phase = static_cast<uint8_t>(phase + s.rate);
        return period + static_cast<int>(std::floor(Wave(s.type, phase) * now / 16384.0));
    }
};

double ExpectedSpeed(int period, bool linear) {
    const double hz = linear ? MIDDLE_C_HZ * std::exp2((4608 - period) / 768.0)
                             : MIDDLE_C_HZ * AMIGA_PERIOD_OF_C4 / static_cast<double>(period);
    return std::floor(hz * 4294967296.0 / MIX_RATE);
}

struct Case {
    const char* name;
    VibratoSettings vibrato;
    std::vector<xmw::Cell> rows;
    bool linear = true;
};

void PlayAgainstModel(const Case& c) {
    xmw::ModuleSpec spec = Song(2, {16}, {0});
    spec.speed = SPEED;
    spec.flags = c.linear ? 1 : 0;
    xmw::InstrumentSpec instrument = ToneInstrument();
    instrument.vibratoType = c.vibrato.type;
    instrument.vibratoSweep = c.vibrato.sweep;
    instrument.vibratoDepth = c.vibrato.depth;
    instrument.vibratoRate = c.vibrato.rate;
    spec.instruments.assign(1, instrument);
    for (size_t r = 0; r < c.rows.size(); ++r) CellAt(spec, 0, static_cast<int>(r), 0) = c.rows[r];
    ModulePtr module = Load(spec);
    ASSERT_NE(module, nullptr) << c.name;
    PlayerPtr player = MakePlayer(module.get());
    player->effects = EFFECTS_FULL;
    Start(player.get());
    Model model;
    model.s = c.vibrato;
    model.linear = c.linear;
    const Channel& ch = player->channels[0];
    bool moved = false;
    for (size_t r = 0; r < c.rows.size(); ++r) {
        model.Row(c.rows[r]);
        for (int t = 0; t < SPEED; ++t) {
            const int sounding = model.Tick();
            if (sounding != model.period) moved = true;
            RunTicks(player.get(), 1);
            const std::string where = std::string(c.name) + ", row " + std::to_string(r) + " tick " + std::to_string(t);
            ASSERT_EQ(ch.period, model.period) << where;
            const double speed = static_cast<double>(VoiceSpeed(*ch.voice));
            ASSERT_LE(std::fabs(speed - ExpectedSpeed(sounding, c.linear)), 1.0)
                << where << ": expected period " << sounding;
        }
    }
    // A case whose vibrato never moved the pitch would check nothing of it.
    EXPECT_TRUE(moved) << c.name;
}

const xmw::Cell NOTE = {C4, 1, 0, 0, 0};
const xmw::Cell NONE = {0, 0, 0, 0, 0};

TEST(FullAutoVibrato, FollowsTheOriginalTrackersRuleTickByTick) {
    const Case cases[] = {
        {"sine without sweep: full depth from the note's first tick", {0, 0, 8, 20}, {NOTE, NONE, NONE, NONE, NONE}},
        {"sine at depth 15 and a fast rate", {0, 0, 15, 96}, {NOTE, NONE, NONE}},
        {"the sweep adds depth / sweep per tick", {0, 3, 15, 32}, {NOTE, NONE, NONE, NONE}},
        {"a sweep that does not divide the depth", {0, 7, 13, 40}, {NOTE, NONE, NONE, NONE, NONE}},
        {"square", {1, 0, 6, 40}, {NOTE, NONE, NONE, NONE}},
        {"rising ramp", {2, 0, 12, 24}, {NOTE, NONE, NONE, NONE, NONE}},
        {"falling ramp", {3, 0, 12, 24}, {NOTE, NONE, NONE, NONE, NONE}},
        {"a type past the ramps plays the sine", {6, 0, 9, 28}, {NOTE, NONE, NONE}},
        {"a key-off during the sweep leaves one step of depth",
         {0, 40, 12, 16}, {NOTE, NONE, {OFF, 0, 0, 0, 0}, NONE, NONE, NONE}},
        {"a key-off after the sweep keeps the full depth", {0, 2, 12, 16}, {NOTE, NONE, {OFF, 0, 0, 0, 0}, NONE}},
        {"a note with its instrument number restarts phase and sweep",
         {0, 5, 10, 36}, {NOTE, NONE, {C4 + 3, 1, 0, 0, 0}, NONE}},
        {"a note without an instrument number runs on", {0, 5, 10, 36}, {NOTE, NONE, {C4 + 3, 0, 0, 0, 0}, NONE}},
        {"Amiga: the same period units, the pitch rising first", {0, 0, 15, 20}, {NOTE, NONE, NONE}, false},
        {"Amiga: sweep and square", {1, 2, 8, 64}, {NOTE, NONE, NONE}, false},
    };
    for (const Case& c : cases) PlayAgainstModel(c);
}

}  // namespace
