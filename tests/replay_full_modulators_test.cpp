// The full set's modulators tick by tick: tremolo, the vibrato waveforms, glissando and the Amiga
// frequency rule. Each case plays writer-made rows through the sequencer beside a small model of the
// original tracker's rule for those effects, and the channel must hold the model's period and volume on
// every tick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "replay/full_internal.h"
#include "replay/replay.h"
#include "tests/support/replay_fixture.h"

namespace {

using namespace replaytest;

constexpr uint8_t C4 = NOTE_C4;
constexpr uint8_t DEFAULT_VOLUME = 40;
constexpr uint8_t VOL = 0x10;  // volume-column "set volume 0"
constexpr int SPEED = 4;
constexpr int MODEL_NOTES = 96;  // the nearest-note search knows eight octaves
constexpr int32_t AMIGA_PERIOD_OF_C4 = 1712;
constexpr double MIDDLE_C_HZ = 8363.0;
constexpr double MIX_RATE = 44100.0;

enum : uint8_t { TONE_PORTA = 0x03, VIBRATO = 0x04, VIBRATO_VOLUME = 0x06, TREMOLO = 0x07, EXTENDED = 0x0E };

// The modulators' half-wave: 255 sin(pi i / 32), rounded down.
int SineStep(int i) { return static_cast<int>(std::floor(255.0 * std::sin(std::numbers::pi * i / 32.0))); }

// What the waveform gives at a phase before the depth: sine, ramp (its sign taken from signPhase),
// square. The tremolo's ramp reads the vibrato phase there, as the original tracker does.
int WaveAmount(int waveform, uint8_t phase, uint8_t signPhase) {
    const int step = (phase >> 2) & 31;
    switch (waveform & 3) {
        case 0: return SineStep(step);
        case 1: return static_cast<int8_t>(signPhase) < 0 ? 255 - (step << 3) : step << 3;
        default: return 255;
    }
}

// The original tracker's rule for the effects these tests use, one channel, instrument 1 only (volume
// 40, finetune 0, relative note 0).
struct ModelChannel {
    bool linear = true;
    int realPeriod = 0, outPeriod = 0, wantPeriod = 0, portaSpeed = 0, portaDirection = 0;
    int realVolume = 0, outVolume = 0;
    uint8_t vibratoPhase = 0, vibratoSpeed = 0, vibratoDepth = 0;
    uint8_t tremoloPhase = 0, tremoloSpeed = 0, tremoloDepth = 0;
    uint8_t waveControl = 0, glissando = 0;
    uint8_t effect = 0, param = 0, column = 0;

    int NotePeriod(int note) const {
        // Amiga cases play C-4 only; the linear table is 64 units a semitone.
        return linear ? 7680 - 64 * (note - 1) : AMIGA_PERIOD_OF_C4;
    }
    // The period in sixteenths of a semitone from note 0 (linear table).
    static int FinePeriod(int sixteenths) { return 7680 - 4 * sixteenths; }
    // The note whose half-semitone band holds the period (a period on a band edge goes to the lower
    // note), as a period.
    static int SnapToNote(int period) {
        int note = 0;
        while (note + 1 < MODEL_NOTES && period < FinePeriod(16 * (note + 1) - 8)) ++note;
        return FinePeriod(16 * note);
    }
    void RestartPhases() {
        if ((waveControl & 0x04) == 0) vibratoPhase = 0;
        if ((waveControl & 0x40) == 0) tremoloPhase = 0;
    }
    void Vibrato() {
        const int amount = (WaveAmount(waveControl, vibratoPhase, vibratoPhase) * vibratoDepth) >> 5;
        outPeriod = static_cast<int8_t>(vibratoPhase) < 0 ? realPeriod - amount : realPeriod + amount;
        vibratoPhase = static_cast<uint8_t>(vibratoPhase + vibratoSpeed);
    }
    void Tremolo() {
        if (param != 0) {
            if ((param & 15) != 0) tremoloDepth = param & 15;
            if ((param >> 4) != 0) tremoloSpeed = static_cast<uint8_t>((param >> 4) << 2);
        }
        const int amount = (WaveAmount(waveControl >> 4, tremoloPhase, vibratoPhase) * tremoloDepth) >> 6;
        const int v = static_cast<int8_t>(tremoloPhase) < 0 ? realVolume - amount : realVolume + amount;
        outVolume = v < 0 ? 0 : (v > 64 ? 64 : v);
        tremoloPhase = static_cast<uint8_t>(tremoloPhase + tremoloSpeed);
    }
    void TonePortamento() {
        if (portaDirection == 0) return;
        if (portaDirection > 1) {
            realPeriod -= portaSpeed;
            if (realPeriod <= wantPeriod) portaDirection = 1, realPeriod = wantPeriod;
        } else {
            realPeriod += portaSpeed;
            if (realPeriod >= wantPeriod) portaDirection = 1, realPeriod = wantPeriod;
        }
        outPeriod = glissando != 0 ? SnapToNote(realPeriod) : realPeriod;
    }
    void FirstTick(const xmw::Cell& cell) {
        // A vibrato's pitch is dropped when the next row has none.
        if ((effect == VIBRATO || effect == VIBRATO_VOLUME) && cell.effect != VIBRATO && cell.effect != VIBRATO_VOLUME)
            outPeriod = realPeriod;
        effect = cell.effect;
        param = cell.param;
        column = cell.volume;
        if (cell.effect == TONE_PORTA) {
            if (cell.param != 0) portaSpeed = cell.param << 2;
            if (cell.note != 0) {
                wantPeriod = NotePeriod(cell.note);
                portaDirection = wantPeriod == realPeriod ? 0 : (wantPeriod > realPeriod ? 1 : 2);
            }
        } else if (cell.note != 0) {
            realPeriod = outPeriod = NotePeriod(cell.note);
        }
        if (cell.instrument != 0) {
            realVolume = outVolume = DEFAULT_VOLUME;
            RestartPhases();
        }
        if (column >= 0x10 && column <= 0x50) realVolume = outVolume = column - 0x10;
        if ((column >> 4) == 0xA && (column & 15) != 0) vibratoSpeed = static_cast<uint8_t>((column & 15) << 2);
        if (effect == EXTENDED) {
            const int x = param & 15;
            if ((param >> 4) == 0x3) glissando = static_cast<uint8_t>(x);
            if ((param >> 4) == 0x4) waveControl = static_cast<uint8_t>((waveControl & 0xF0) | x);
            if ((param >> 4) == 0x7) waveControl = static_cast<uint8_t>((x << 4) | (waveControl & 0x0F));
        }
    }
    void LaterTick() {
        if ((column >> 4) == 0xB) {
            if ((column & 15) != 0) vibratoDepth = column & 15;
            Vibrato();
        }
        if (effect == TONE_PORTA) TonePortamento();
        if (effect == VIBRATO) {
            if (param != 0) {
                if ((param & 15) != 0) vibratoDepth = param & 15;
                if ((param >> 4) != 0) vibratoSpeed = static_cast<uint8_t>((param >> 4) << 2);
            }
            Vibrato();
        }
        if (effect == TREMOLO) Tremolo();
    }
};

// The voice speed of a period: its frequency in 32.32 frames per output frame at 44100 Hz.
double ExpectedSpeed(int period, bool linear) {
    const double hz = linear ? MIDDLE_C_HZ * std::exp2((4608 - period) / 768.0)
                             : MIDDLE_C_HZ * AMIGA_PERIOD_OF_C4 / static_cast<double>(period);
    return std::floor(hz * 4294967296.0 / MIX_RATE);
}

struct ModulatorCase {
    const char* name;
    std::vector<xmw::Cell> rows;
    bool linear = true;
};

struct FullModulatorTest : ::testing::Test {
    xmw::ModuleSpec spec = Song(2, {16}, {0});
    ModulePtr module;
    PlayerPtr player;

    // Plays the rows in channel 0 beside the model; every tick must agree in period, volume and speed.
    void PlayAgainstModel(const ModulatorCase& c) {
        spec = Song(2, {16}, {0});
        spec.speed = SPEED;
        spec.flags = c.linear ? 1 : 0;
        spec.instruments.assign(1, ToneInstrument(DEFAULT_VOLUME));
        for (size_t r = 0; r < c.rows.size(); ++r) CellAt(spec, 0, static_cast<int>(r), 0) = c.rows[r];
        player.reset();
        module = Load(spec);
        ASSERT_NE(module, nullptr) << c.name;
        player = MakePlayer(module.get());
        player->effects = EFFECTS_FULL;
        Start(player.get());
        ModelChannel model;
        model.linear = c.linear;
        const Channel& ch = player->channels[0];
        bool moved = false;
        for (size_t r = 0; r < c.rows.size(); ++r) {
            for (int t = 0; t < SPEED; ++t) {
                const int before = model.outPeriod * 256 + model.outVolume;
                if (t == 0) {
                    model.FirstTick(c.rows[r]);
                } else {
                    model.LaterTick();
                }
                if (r > 0 && before != model.outPeriod * 256 + model.outVolume) moved = true;
                RunTicks(player.get(), 1);
                const std::string where = std::string(c.name) + ", row " + std::to_string(r) + " tick " + std::to_string(t);
                ASSERT_EQ(ch.period, model.realPeriod) << where;
                ASSERT_EQ(ch.fx.outPeriod, model.outPeriod) << where;
                ASSERT_EQ(ch.volume, model.outVolume) << where;
                if (model.outPeriod == 0) continue;  // nothing sounds yet
                const double speed = static_cast<double>(VoiceSpeed(*ch.voice));
                ASSERT_LE(std::fabs(speed - ExpectedSpeed(model.outPeriod, c.linear)), 1.0) << where;
            }
        }
        // A case whose effect never moved anything would check nothing of the effect.
        EXPECT_TRUE(moved) << c.name;
    }
};

TEST_F(FullModulatorTest, TremoloFollowsItsWaveformAndMemories) {
    const ModulatorCase cases[] = {
        {"7F4 sine, 700 keeps it, 708 deepens it",
         {{C4, 1, 0, TREMOLO, 0xF4}, {0, 0, 0, TREMOLO, 0x00}, {0, 0, 0, TREMOLO, 0x08}, {0, 0, 0, TREMOLO, 0x30}}},
        {"7xF at full volume is held at 64, at volume 4 at 0",
         {{C4, 1, VOL + 64, TREMOLO, 0x8F}, {0, 0, 0, TREMOLO, 0}, {0, 0, VOL + 4, TREMOLO, 0}, {0, 0, 0, TREMOLO, 0}}},
        {"E71 ramp with the vibrato phase in its first half",
         {{C4, 1, 0, EXTENDED, 0x71}, {0, 0, 0, TREMOLO, 0x88}, {0, 0, 0, TREMOLO, 0}, {0, 0, 0, TREMOLO, 0}}},
        {"E71 ramp inverted by a vibrato phase in its second half",
         {{C4, 1, 0, EXTENDED, 0x71}, {0, 0, 0, VIBRATO, 0xF1}, {0, 0, 0, TREMOLO, 0x88}, {0, 0, 0, TREMOLO, 0}}},
        {"E72 square", {{C4, 1, 0, EXTENDED, 0x72}, {0, 0, 0, TREMOLO, 0xC6}, {0, 0, 0, TREMOLO, 0}}},
        {"E73 is a square too", {{C4, 1, 0, EXTENDED, 0x73}, {0, 0, 0, TREMOLO, 0xC6}, {0, 0, 0, TREMOLO, 0}}},
        {"E70: a note with an instrument restarts the phase",
         {{0, 0, 0, EXTENDED, 0x70}, {C4, 1, 0, TREMOLO, 0x56}, {C4, 1, 0, TREMOLO, 0}, {C4, 1, 0, TREMOLO, 0}}},
        {"E74: the phase runs on over new notes",
         {{0, 0, 0, EXTENDED, 0x74}, {C4, 1, 0, TREMOLO, 0x56}, {C4, 1, 0, TREMOLO, 0}, {C4, 1, 0, TREMOLO, 0}}},
        {"the last tremolo volume stays when the effect ends",
         {{C4, 1, 0, TREMOLO, 0x44}, {0, 0, 0, 0, 0}, {0, 0, 0, TREMOLO, 0}}},
    };
    for (const ModulatorCase& c : cases) PlayAgainstModel(c);
}

TEST_F(FullModulatorTest, VibratoFollowsItsWaveformAndMemories) {
    const ModulatorCase cases[] = {
        {"4F8 sine, 400 keeps it, 40C deepens it",
         {{C4, 1, 0, VIBRATO, 0xF8}, {0, 0, 0, VIBRATO, 0x00}, {0, 0, 0, VIBRATO, 0x0C}, {0, 0, 0, VIBRATO, 0x30}}},
        {"E41 ramp", {{C4, 1, 0, EXTENDED, 0x41}, {0, 0, 0, VIBRATO, 0x8F}, {0, 0, 0, VIBRATO, 0}, {0, 0, 0, VIBRATO, 0}}},
        {"E42 square", {{C4, 1, 0, EXTENDED, 0x42}, {0, 0, 0, VIBRATO, 0xC6}, {0, 0, 0, VIBRATO, 0}}},
        {"E43 is a square too", {{C4, 1, 0, EXTENDED, 0x43}, {0, 0, 0, VIBRATO, 0xC6}, {0, 0, 0, VIBRATO, 0}}},
        {"E40: a note with an instrument restarts the phase",
         {{0, 0, 0, EXTENDED, 0x40}, {C4, 1, 0, VIBRATO, 0x58}, {C4, 1, 0, VIBRATO, 0}, {C4, 1, 0, VIBRATO, 0}}},
        {"E44: the sine runs on over new notes",
         {{0, 0, 0, EXTENDED, 0x44}, {C4, 1, 0, VIBRATO, 0x58}, {C4, 1, 0, VIBRATO, 0}, {C4, 1, 0, VIBRATO, 0}}},
        {"E45: the ramp runs on over new notes",
         {{0, 0, 0, EXTENDED, 0x45}, {C4, 1, 0, VIBRATO, 0x98}, {C4, 1, 0, VIBRATO, 0}, {C4, 1, 0, VIBRATO, 0}}},
        {"E46: the square runs on over new notes",
         {{0, 0, 0, EXTENDED, 0x46}, {C4, 1, 0, VIBRATO, 0x98}, {C4, 1, 0, VIBRATO, 0}, {C4, 1, 0, VIBRATO, 0}}},
        {"a note without an instrument number keeps the phase",
         {{C4, 1, 0, VIBRATO, 0x58}, {C4, 0, 0, VIBRATO, 0}, {C4 + 2, 0, 0, VIBRATO, 0}}},
        {"the pitch returns to the note when the vibrato ends",
         {{C4, 1, 0, VIBRATO, 0x7F}, {0, 0, 0, 0, 0}, {0, 0, 0, VIBRATO, 0}, {0, 0, 0, TREMOLO, 0x11}}},
        {"volume column: A6 sets the speed, B8 vibrates with depth 8",
         {{C4, 1, 0xA6, 0, 0}, {0, 0, 0xB8, 0, 0}, {0, 0, 0xB0, 0, 0}}},
        {"Amiga: 4F8 moves the period by the same units",
         {{C4, 1, 0, VIBRATO, 0xF8}, {0, 0, 0, VIBRATO, 0}, {0, 0, 0, VIBRATO, 0x0F}}, false},
        {"Amiga: E42 square", {{C4, 1, 0, EXTENDED, 0x42}, {0, 0, 0, VIBRATO, 0xC6}, {0, 0, 0, VIBRATO, 0}}, false},
    };
    for (const ModulatorCase& c : cases) PlayAgainstModel(c);
}

TEST_F(FullModulatorTest, GlissandoPlaysTheTonePortamentoInSemitones) {
    const ModulatorCase cases[] = {
        {"E31, up to E-4 at 5",
         {{C4, 1, 0, 0, 0}, {0, 0, 0, EXTENDED, 0x31}, {C4 + 4, 0, 0, TONE_PORTA, 0x05}, {0, 0, 0, TONE_PORTA, 0},
          {0, 0, 0, TONE_PORTA, 0}, {0, 0, 0, TONE_PORTA, 0}}},
        {"E31, down to G#3 at 7",
         {{C4, 1, 0, 0, 0}, {0, 0, 0, EXTENDED, 0x31}, {C4 - 4, 0, 0, TONE_PORTA, 0x07}, {0, 0, 0, TONE_PORTA, 0},
          {0, 0, 0, TONE_PORTA, 0}, {0, 0, 0, TONE_PORTA, 0}}},
        {"E31 at 8: half a semitone lands on the band edge and stays on the lower note",
         {{C4, 1, 0, 0, 0}, {0, 0, 0, EXTENDED, 0x31}, {C4 + 2, 0, 0, TONE_PORTA, 0x08}, {0, 0, 0, TONE_PORTA, 0}}},
        {"E30 turns it off again",
         {{C4, 1, 0, 0, 0}, {0, 0, 0, EXTENDED, 0x31}, {C4 + 5, 0, 0, TONE_PORTA, 0x05}, {0, 0, 0, EXTENDED, 0x30},
          {0, 0, 0, TONE_PORTA, 0}, {0, 0, 0, TONE_PORTA, 0}}},
        {"without E3x the slide is smooth", {{C4, 1, 0, 0, 0}, {C4 + 3, 0, 0, TONE_PORTA, 0x05}, {0, 0, 0, TONE_PORTA, 0}}},
    };
    for (const ModulatorCase& c : cases) PlayAgainstModel(c);
}

// The Amiga rule: a period of 1712 is middle C at 8363 Hz, the frequency is 1712 * 8363 / period, and
// the slides move the period itself by 4 units a step (a quarter of that for the extra-fine ones).
TEST_F(FullModulatorTest, AmigaSlidesMoveThePeriodInItsOwnUnits) {
    struct Case {
        const char* name;
        std::vector<xmw::Cell> rows;
        int32_t units;  // how far the period moved, up being positive
    };
    const Case cases[] = {
        {"102 on three ticks", {{C4, 1, 0, 0x01, 0x02}}, -24},
        {"203 on three ticks", {{C4, 1, 0, 0x02, 0x03}}, 36},
        {"E15 once", {{C4, 1, 0, EXTENDED, 0x15}}, -20},
        {"E27 once", {{C4, 1, 0, EXTENDED, 0x27}}, 28},
        {"X15 once", {{C4, 1, 0, 0x21, 0x15}}, -5},
        {"X23 once", {{C4, 1, 0, 0x21, 0x23}}, 3},
        {"100 repeats 104", {{C4, 1, 0, 0x01, 0x04}, {0, 0, 0, 0x01, 0x00}}, -96},
        {"3FF toward C-5 stops at its period, half of C-4's",
         {{C4, 1, 0, 0, 0}, {C4 + 12, 0, 0, TONE_PORTA, 0xFF}, {0, 0, 0, TONE_PORTA, 0}},
         AMIGA_PERIOD_OF_C4 / 2 - AMIGA_PERIOD_OF_C4},
    };
    for (const Case& c : cases) {
        spec = Song(2, {16}, {0});
        spec.speed = SPEED;
        spec.flags = 0;
        spec.instruments.assign(1, ToneInstrument(DEFAULT_VOLUME));
        for (size_t r = 0; r < c.rows.size(); ++r) CellAt(spec, 0, static_cast<int>(r), 0) = c.rows[r];
        module = Load(spec);
        ASSERT_NE(module, nullptr);
        player = MakePlayer(module.get());
        player->effects = EFFECTS_FULL;
        Start(player.get());
        RunTicks(player.get(), static_cast<int>(c.rows.size()) * SPEED);
        const Channel& ch = player->channels[0];
        EXPECT_EQ(ch.period, AMIGA_PERIOD_OF_C4 + c.units) << c.name;
        EXPECT_EQ(static_cast<double>(VoiceSpeed(*ch.voice)), ExpectedSpeed(ch.period, false)) << c.name;
    }
}

// The Amiga note periods: the C notes are 1712 doubled per octave down, and a sample's finetune counts
// in sixteenths of a semitone, so -128 is the note below and +127 lies just under the note above.
TEST_F(FullModulatorTest, AmigaNotePeriodsFollowTheNoteAndItsFinetune) {
    for (int octave = 0; octave <= 7; ++octave) {
        const int note = 12 * octave;
        const int32_t expected = octave <= 4 ? AMIGA_PERIOD_OF_C4 << (4 - octave) : AMIGA_PERIOD_OF_C4 >> (octave - 4);
        EXPECT_EQ(FullNotePeriod(note, 0, false), expected) << "C-" << octave;
    }
    for (int note = 1; note < 95; ++note) {
        const int32_t plain = FullNotePeriod(note, 0, false);
        EXPECT_EQ(FullNotePeriod(note, -128, false), FullNotePeriod(note - 1, 0, false)) << "note " << note;
        EXPECT_EQ(FullNotePeriod(note, 127, false), FullNotePeriod(note + 1, -8, false)) << "note " << note;
        for (int finetune = -128; finetune < 128; finetune += 8) {
            const int32_t sixteenth = FullNotePeriod(note, static_cast<int8_t>(finetune), false);
            for (int rest = 1; rest < 8; ++rest) {
                EXPECT_EQ(FullNotePeriod(note, static_cast<int8_t>(finetune + rest), false), sixteenth)
                    << "note " << note << " finetune " << finetune + rest;
            }
            // Up in pitch is down in period (equal where the periods are too small to tell them apart).
            if (finetune > 0) {
                EXPECT_LE(sixteenth, plain) << "note " << note << " finetune " << finetune;
            } else if (finetune < 0) {
                EXPECT_GE(sixteenth, plain) << "note " << note << " finetune " << finetune;
            }
        }
    }
    // Against the hardware periods of the lowest octave in eighths of a semitone (C is 856, one eighth up
    // 850, C# 808, D 762, the B below C 907 and one eighth above it 900, A# seven eighths up 457): a note's
    // period is its octave's scale (32 for octave 0, halving per octave), an odd sixteenth lies halfway.
    struct Reference {
        const char* name;
        int note;  // 0-based, C-0 is 0
        int8_t finetune;
        int32_t period;
    };
    const Reference references[] = {
        {"C#0", 1, 0, 808 * 32},
        {"D-0", 2, 0, 762 * 32},
        {"C-4 finetune +16: one eighth up", 48, 16, 850 * 2},
        {"C-4 finetune +8: halfway to the eighth up", 48, 8, (856 + 850) * 16 >> 4},
        {"C-4 finetune -8: halfway to the B below", 48, -8, (862 + 856) * 16 >> 4},
        {"B-3", 47, 0, 907 * 32 >> 4},
        {"B-3 finetune +8", 47, 8, (907 + 900) * 16 >> 4},
        {"A#3 finetune +127: halfway to the next octave's B", 46, 127, (457 * 32 + 907 * 16) / 2 >> 3},
    };
    for (const Reference& r : references) EXPECT_EQ(FullNotePeriod(r.note, r.finetune, false), r.period) << r.name;
    // And what a sample with a finetune plays is that period.
    spec = Song(2, {16}, {0});
    spec.flags = 0;
    spec.instruments.assign(1, ToneInstrument(DEFAULT_VOLUME, 128, 0, 77));
    CellAt(spec, 0, 0, 0) = {C4, 1, 0, 0, 0};
    module = Load(spec);
    ASSERT_NE(module, nullptr);
    player = MakePlayer(module.get());
    player->effects = EFFECTS_FULL;
    Start(player.get());
    RunTicks(player.get(), 1);
    EXPECT_EQ(player->channels[0].period, FullNotePeriod(C4 - 1, 72, false));
    EXPECT_EQ(static_cast<double>(VoiceSpeed(*player->channels[0].voice)),
              ExpectedSpeed(player->channels[0].period, false));
}

}  // namespace

namespace {

// F00 under the full set: the speed stays and the song moves on, as both peers play it (the original
// tracker's tick counter would wrap there and hold the row for good, which a player cannot mean).
TEST(FullSpeedZero, LeavesTheSpeedAndTheSongMovesOn) {
    struct Case {
        const char* name;
        uint8_t param;
        int ticksPerRow;  // after row 0
    };
    const Case cases[] = {{"F00", 0x00, 4}, {"F01 for contrast", 0x01, 1}, {"F03", 0x03, 3}};
    for (const Case& c : cases) {
        xmw::ModuleSpec spec = Song(2, {8}, {0});
        spec.speed = 4;
        CellAt(spec, 0, 0, 1) = {0, 0, 0, 0x0F, c.param};
        ModulePtr module = Load(spec);
        ASSERT_NE(module, nullptr);
        PlayerPtr player = MakePlayer(module.get());
        player->effects = EFFECTS_FULL;
        Start(player.get());
        const std::vector<TickPosition> trace = Trace(player.get(), 3 * c.ticksPerRow + c.ticksPerRow);
        std::vector<int> rowTicks;
        for (size_t i = 0; i < trace.size(); ++i)
            if (trace[i].rowTick) rowTicks.push_back(static_cast<int>(i));
        const std::vector<int> expected = {0, c.ticksPerRow, 2 * c.ticksPerRow, 3 * c.ticksPerRow};
        EXPECT_EQ(rowTicks, expected) << c.name;
        EXPECT_EQ(trace.back().row, 3) << c.name;
        EXPECT_EQ(module->speed, c.ticksPerRow) << c.name;
    }
}

}  // namespace
