// "Tidewater Lights": D minor, 125 BPM, four rows to the beat, two bars to most patterns.
//
// Form (orders): intro 0-3, theme A 4-11, theme B 12-17, breakdown 18-23, return of A 24-31, theme B
// again 32-37, a quiet coda 38 and the ending 39, which slows down and fades out within seven seconds.
// The motif that holds it together is the rising D-E-F-A of the first bar; the bells state it in the
// intro, the lead builds theme A on it, and it comes back in the breakdown and in the last bars.
#include <initializer_list>

#include "tools/compose/instruments.h"
#include "tools/compose/score.h"
#include "tools/compose/song.h"

namespace compose {

namespace {

constexpr int BAR = 16;

// Global volume for the whole song (set again at order 0 after the ending faded it out): the headroom
// that keeps the loudest bars from clipping.
constexpr uint8_t MIX_LEVEL = 0x30;

// ---- Melodies ---------------------------------------------------------------------------------------

// The motif as the bells play it: one note a beat, then its answer.
const char* const BELL_MOTIF = "D5/4 E5/4 F5/4 A5/4 | G5/8 F5/4 D5/4";
const char* const BELL_MOTIF_2 = "C5/4 D5/4 F5/4 E5/4 | E5/12 r/4";
const char* const BELL_MOTIF_SLOW = "D5/8 E5/8 | F5/8 A5/8";
const char* const BELL_MOTIF_RISING = "D5/4 E5/4 F5/4 A5/4 | A#5/8 C6/8";

// Theme A over Dm | Bb | F | C, and its second half over Dm | Bb | Gm | A.
const char* const THEME_A[4] = {"D5/6 E5/2 F5/4 A5/4", "G5/6 F5/2 D5/8v", "C5/6 D5/2 F5/4 E5/4", "E5/4 D5/2 C5/2 G4/8v"};
const char* const THEME_A2[4] = {"D5/6 E5/2 F5/4 A5/4", "A#5/6 A5/2 F5/4 D5/4g", "G5/4 F5/4 E5/4 D5/4",
                                 "C#5/12vf r/4"};
// Its variations: the answer turned downwards (second pass), and glides (return).
const char* const THEME_A3[2] = {"A5/6 G5/2 F5/4 E5/4", "F5/6 E5/2 D5/8v"};
const char* const THEME_A4[2] = {"G5/4 A5/4 A#5/4 A5/4", "A5/12vf r/4"};
const char* const THEME_A_GLIDES[2] = {"D5/6 E5/2 F5/4 A5/4g", "A#5/6 A5/2 F5/4 D5/4g"};
const char* const THEME_A_TOP[2] = {"G5/4 A5/4 A#5/4 C6/4", "C#6/12vf r/4"};

// Theme B over Gm | Bb | F | C | Gm | Bb | A | A.
const char* const THEME_B[8] = {"A#5/8 A5/4 G5/4", "F5/8 D5/8v", "A5/8 G5/4 F5/4", "E5/12v G5/4",
                                "A#5/8 A5/4 G5/4", "D6/8 C6/4 A#5/4", "A5/8 G5/4 E5/4", "A5/16vf"};
const char* const THEME_B_CLOSE[2] = {"A5/8 G5/4 F5/4", "E5/12vf r/4"};
const char* const THEME_B_PEAK[2] = {"D6/8 C6/4 A#5/4", "A5/16vf"};

// Flute: counter-lines in theme A, the motif slowed down in the breakdown.
const char* const FLUTE_A3[2] = {"r/8 A4/4 F4/4", "F4/8w D4/8w"};
const char* const FLUTE_A4[2] = {"D5/8w C5/8w", "C#5/12w r/4"};
const char* const FLUTE_GM = "D5/8w E5/8w | F5/12w r/4";
const char* const FLUTE_F = "A5/8w G5/8w | F5/16w";
const char* const FLUTE_A = "C#5/8w E5/8w | A5/12w r/4";

// Plucked broken chords whose notes flicker up an octave (arpeggio).
const char* const PLUCK_F_C = "F4/2a C5/2a F5/2a C5/2a F4/2a C5/2a F5/2a C5/2a | E4/2a C5/2a E5/2a C5/2a E4/2a C5/2a G5/2a E5/2a";
const char* const PLUCK_GM_BB = "G4/2a D5/2a G5/2a D5/2a G4/2a D5/2a A#5/2a D5/2a | F4/2a A#4/2a D5/2a F5/2a D5/2a A#4/2a F4/2a D5/2a";
const char* const PLUCK_GM_A = "G4/2a D5/2a G5/2a D5/2a G4/2a D5/2a A#5/2a D5/2a | E4/2a A4/2a C#5/2a E5/2a C#5/2a A4/2a E4/2a A4/2a";

// Bass: eighths with octave leaps, and a line that glides between the chords.
const char* const BASS_A = "1.1.8.1.1.1.8.1.";
const char* const BASS_B = "1.8.1.8.1.8.1.8.";
const char* const BASS_INTRO = "1.......1...5...";
const char* const BASS_GLIDING = "F2/2 F3/2 F2/2 F3/2 F2/2 F3/2 F2/2 C3/2g | C2/2 C3/2 C2/2 C3/2 C2/2 C3/2 C2/2 F2/2g";

// ---- Drums ------------------------------------------------------------------------------------------

const char* const KICK_A[2] = {"x.....x.x.......", "x.....x.x.x....."};
const char* const KICK_B = "x...x...x...x...";
const char* const BACKBEAT = "....x.......x...";
const char* const HATS_16 = "xoxoxoxoxoxoxoxo";
const char* const HATS_8 = "x.o.x.o.x.o.x.o.";
const char* const HATS_GHOST = "o.o.o.o.o.o.o.o.";
const char* const OPEN_HAT_LAST = "..............x.";
const char* const OPEN_HAT_OFFBEAT = "..x...x...x...x.";
const std::vector<int> HAT_PANS = {112, 176};

// ---- Voices -----------------------------------------------------------------------------------------

Voice Make(uint8_t instrument, int volume = -1, int pan = -1) {
    Voice v;
    v.instrument = instrument;
    v.volume = volume;
    v.pan = pan;
    return v;
}

const Voice LEAD_VOICE = Make(I_LEAD);
const Voice LEAD_ECHO_VOICE = Make(I_LEAD, 16, 196);
const Voice BELL_VOICE = Make(I_BELL);
const Voice BELL_ECHO_VOICE = Make(I_BELL, 16, 84);
const Voice FLUTE_VOICE = Make(I_FLUTE);
const Voice FLUTE_ECHO_VOICE = Make(I_FLUTE, 14, 204);
const Voice BASS_VOICE = Make(I_BASS);

Voice FluteDouble() {  // an octave under the lead, softer
    Voice v = Make(I_FLUTE, 24, 150);
    v.transpose = -12;
    return v;
}

Voice PluckVoice() {  // alternating sides through the volume column
    Voice v = Make(I_PLUCK);
    v.pans = {64, 192};
    return v;
}

Voice PluckEcho() {
    Voice v = Make(I_PLUCK, 14, 220);
    return v;
}

ChordVoice PadChords(int volume, bool release = false) {
    return ChordVoice{Part::PAD, PAD1, I_PAD, volume, {64, 100, 156, 192}, release};
}

ChordVoice StringChords(int volume, bool release = false) {
    return ChordVoice{Part::STRINGS, STRINGS1, I_STRINGS, volume, {76, 128, 180}, release};
}

// ---- Building blocks --------------------------------------------------------------------------------

void Effect(Pat& p, int row, int track, uint8_t effect, uint8_t param) {
    Put(p, row, track, xmw::Cell{0, 0, 0, effect, param});
}

void VolumeColumn(Pat& p, int row, int track, uint8_t value) { Put(p, row, track, xmw::Cell{0, 0, value, 0, 0}); }

void KeyOff(Pat& p, int row, std::initializer_list<int> tracks) {
    for (int t : tracks) Put(p, row, t, xmw::Cell{KEY_OFF, 0, 0, 0, 0});
}

// Volume slide up on the rows of a swell (effect A with the rise in the high nibble).
void Swell(Pat& p, int track, int row, int rows, uint8_t rise) {
    for (int r = row; r < row + rows; ++r) Effect(p, r, track, FX_VOLUME_SLIDE, static_cast<uint8_t>(rise << 4));
}

void GrooveA(Pat& p, int bar, int variant, bool openHat) {
    const int row = bar * BAR;
    Hits(p, KICK, row, KICK_A[variant], I_KICK);
    Hits(p, SNARE, row, BACKBEAT, I_SNARE);
    Hits(p, HAT, row, HATS_16, I_HAT, 49, HAT_PANS);
    if (openHat) Hits(p, OPEN_HAT, row, OPEN_HAT_LAST, I_OPEN_HAT);
}

void GrooveB(Pat& p, int bar) {
    const int row = bar * BAR;
    Hits(p, KICK, row, KICK_B, I_KICK);
    Hits(p, SNARE, row, BACKBEAT, I_SNARE);
    Hits(p, HAT, row, HATS_16, I_HAT, 49, HAT_PANS);
    Hits(p, OPEN_HAT, row, OPEN_HAT_OFFBEAT, I_OPEN_HAT);
}

// Toms, one per `step` rows, sweeping across the stereo field as they fall.
void TomRun(Pat& p, int row, int step, std::initializer_list<const char*> notes, int panFrom, int panTo) {
    const int count = static_cast<int>(notes.size());
    int k = 0;
    for (const char* n : notes) {
        const int pan = count > 1 ? panFrom + (panTo - panFrom) * k / (count - 1) : panFrom;
        Put(p, row + k * step, TOM, xmw::Cell{Note(n), I_TOM, 0, FX_SET_PAN, static_cast<uint8_t>(pan)});
        ++k;
    }
}

// A closing bar: the snare fills the last beat, the toms fall through the third.
void FillBar(Pat& p, int bar, int variant) {
    const int row = bar * BAR;
    Hits(p, KICK, row, "x.....x.x.......", I_KICK);
    Hits(p, SNARE, row, variant == 0 ? "....x.......xXxX" : "....x.....x.xxXX", I_SNARE);
    Hits(p, HAT, row, "xoxoxoxo", I_HAT, 49, HAT_PANS);
    if (variant == 0)
        TomRun(p, row + 8, 1, {"C5", "A4", "G4", "E4"}, 60, 196);
    else
        TomRun(p, row + 8, 1, {"E5", "D5", "C5", "A4", "G4", "E4", "D4", "C4"}, 40, 216);
}

// Short organ chords: x strikes the chord, - lets it go.
void OrganStabs(Pat& p, int row, const char* chord, const char* rhythm) {
    const Chord& c = ChordNamed(chord);
    for (int k = 0; rhythm[k] != '\0'; ++k) {
        for (int v = 0; v < 2; ++v) {
            if (rhythm[k] == 'x')
                Put(p, row + k, ORGAN1 + v, xmw::Cell{Note(c.organ[v]), I_ORGAN, 0, FX_SET_PAN, static_cast<uint8_t>(v ? 168 : 88)});
            else if (rhythm[k] == '-')
                Put(p, row + k, ORGAN1 + v, xmw::Cell{KEY_OFF, 0, 0, 0, 0});
        }
    }
}

void LeadWithEcho(Pat& p, int row, const char* melody) {
    Line(p, LEAD, row, melody, LEAD_VOICE);
    Line(p, LEAD_ECHO, row + 3, melody, LEAD_ECHO_VOICE);
}

void BellWithEcho(Pat& p, int row, const char* melody) {
    Line(p, BELL, row, melody, BELL_VOICE);
    Line(p, BELL_ECHO, row + 3, melody, BELL_ECHO_VOICE);
}

void PluckWithEcho(Pat& p, const char* line) {
    Line(p, PLUCK, 0, line, PluckVoice());
    Line(p, PLUCK_ECHO, 3, line, PluckEcho());
}

void ArpWithEcho(Pat& p, std::initializer_list<Span> spans) {
    for (const Span& s : spans) {
        Arpeggio(p, PLUCK, s.row, s.rows, s.chord, 2, PluckVoice());
        Arpeggio(p, PLUCK_ECHO, s.row + 3, s.rows, s.chord, 2, PluckEcho());
    }
}

// Slow stereo drift of the outer pad voices: one drifts right while the other drifts left, and back.
void PadDrift(Pat& p) {
    for (int r = 2; r < 16; ++r) {
        VolumeColumn(p, r, PAD1, VC_PAN_RIGHT | 1);
        VolumeColumn(p, r, PAD4, VC_PAN_LEFT | 1);
    }
    for (int r = 18; r < 32; ++r) {
        VolumeColumn(p, r, PAD1, VC_PAN_LEFT | 1);
        VolumeColumn(p, r, PAD4, VC_PAN_RIGHT | 1);
    }
}

// ---- Intro ------------------------------------------------------------------------------------------

// Order 0 (and again after the ending): the level, speed and tempo the song starts with, pads swelling
// under the bells' first statement of the motif.
Pat Intro1() {
    Pat p = NewPattern(32);
    Effect(p, 0, KICK, FX_GLOBAL_VOLUME, MIX_LEVEL);
    Effect(p, 0, SNARE, FX_SPEED, 6);
    Effect(p, 0, HAT, FX_SPEED, 125);
    Chords(p, {{"Dm", 0, 16}, {"Bb", 16, 16}}, PadChords(20));
    for (int t = PAD1; t <= PAD4; ++t) Swell(p, t, 1, 7, 1);
    Swell(p, PAD1, 17, 7, 1);  // the two voices that move to Bb
    Swell(p, PAD4, 17, 7, 1);
    BellWithEcho(p, 0, BELL_MOTIF);
    return p;
}

// Orders 1 and 38: the answer on the bells, the hats come in softly.
Pat Intro2() {
    Pat p = NewPattern(32);
    Chords(p, {{"F", 0, 16}, {"C", 16, 16}}, PadChords(44));
    BellWithEcho(p, 0, BELL_MOTIF_2);
    Hits(p, HAT, 16, HATS_GHOST, I_HAT, 49, HAT_PANS);
    return p;
}

Pat Intro3() {
    Pat p = NewPattern(32);
    for (int bar = 0; bar < 2; ++bar) {
        Hits(p, KICK, bar * BAR, "x.......x.......", I_KICK);
        Hits(p, HAT, bar * BAR, HATS_8, I_HAT, 49, HAT_PANS);
    }
    BassGroove(p, 0, "Dm", BASS_INTRO);
    BassGroove(p, 16, "Bb", BASS_INTRO);
    Chords(p, {{"Dm", 0, 16}, {"Bb", 16, 16}}, PadChords(40));
    BellWithEcho(p, 0, BELL_MOTIF);
    ArpWithEcho(p, {{"Bb", 16, 16}});
    return p;
}

// Two bars where the second ends in a tom roll at double speed (speed 3 for its last 16 rows, which
// take two beats), while the riser climbs.
Pat Intro4() {
    Pat p = NewPattern(40);
    Hits(p, KICK, 0, KICK_A[0], I_KICK);
    Hits(p, KICK, 16, "x.....x.", I_KICK);
    Hits(p, SNARE, 0, BACKBEAT, I_SNARE);
    Hits(p, SNARE, 16, "....x...", I_SNARE);
    Hits(p, HAT, 0, HATS_16, I_HAT, 49, HAT_PANS);
    Hits(p, HAT, 16, "xoxoxoxo", I_HAT, 49, HAT_PANS);
    Effect(p, 24, PERC, FX_SPEED, 3);
    TomRun(p, 24, 1, {"A4", "A4", "G4", "G4", "E4", "E4", "D4", "D4", "C4", "C4", "A3", "A3", "G3", "G3", "D3", "D3"}, 40, 216);
    Hits(p, SNARE, 36, "xxXX", I_SNARE);
    BassGroove(p, 0, "Gm", BASS_A);
    BassGroove(p, 16, "A", "1.1.8.1.K");
    Chords(p, {{"Gm", 0, 16}, {"A", 16, 24}}, PadChords(40));
    ArpWithEcho(p, {{"Gm", 0, 16}, {"A", 16, 8}});
    Put(p, 0, RISER, xmw::Cell{Note("C3"), I_RISER, Volume(4), 0, 0});
    for (int r = 1; r < 40; ++r) Effect(p, r, RISER, FX_PORTA_UP, 0x03);
    for (int r = 8; r < 40; r += 8) VolumeColumn(p, r, RISER, VC_SLIDE_UP | 1);
    return p;
}

// ---- Theme A ----------------------------------------------------------------------------------------

// The downbeat of a section: crash, normal speed again, and the riser cut off.
void Downbeat(Pat& p) {
    Put(p, 0, CRASH, xmw::Cell{Note("C4"), I_CRASH, 0, 0, 0});
    Effect(p, 0, PERC, FX_SPEED, 6);
    KeyOff(p, 0, {RISER});
}

void ThemeABase(Pat& p, const char* chord1, const char* chord2, bool closing) {
    GrooveA(p, 0, 0, false);
    if (closing)
        FillBar(p, 1, 0);
    else
        GrooveA(p, 1, 1, true);
    BassGroove(p, 0, chord1, BASS_A);
    BassGroove(p, 16, chord2, closing ? "1.1.8.1.1.K....." : BASS_A);
    Chords(p, {{chord1, 0, 16}, {chord2, 16, 16}}, PadChords(32));
}

Pat ThemeA1() {
    Pat p = NewPattern(32);
    Downbeat(p);
    ThemeABase(p, "Dm", "Bb", false);
    LeadWithEcho(p, 0, THEME_A[0]);
    LeadWithEcho(p, 16, THEME_A[1]);
    return p;
}

Pat ThemeA2() {
    Pat p = NewPattern(32);
    ThemeABase(p, "F", "C", false);
    LeadWithEcho(p, 0, THEME_A[2]);
    LeadWithEcho(p, 16, THEME_A[3]);
    ArpWithEcho(p, {{"F", 0, 16}, {"C", 16, 16}});
    return p;
}

Pat ThemeA3() {
    Pat p = NewPattern(32);
    ThemeABase(p, "Dm", "Bb", false);
    LeadWithEcho(p, 0, THEME_A2[0]);
    LeadWithEcho(p, 16, THEME_A2[1]);
    ArpWithEcho(p, {{"Dm", 0, 16}, {"Bb", 16, 16}});
    return p;
}

Pat ThemeA4() {
    Pat p = NewPattern(32);
    ThemeABase(p, "Gm", "A", true);
    LeadWithEcho(p, 0, THEME_A2[2]);
    LeadWithEcho(p, 16, THEME_A2[3]);
    ArpWithEcho(p, {{"Gm", 0, 16}, {"A", 16, 8}});
    return p;
}

// Second pass: the answer turns downwards, the flute adds a counter-line and the strings come in.
Pat ThemeA3Second() {
    Pat p = NewPattern(32);
    ThemeABase(p, "Dm", "Bb", false);
    LeadWithEcho(p, 0, THEME_A3[0]);
    LeadWithEcho(p, 16, THEME_A3[1]);
    Line(p, FLUTE, 0, FLUTE_A3[0], FLUTE_VOICE);
    Line(p, FLUTE, 16, FLUTE_A3[1], FLUTE_VOICE);
    Chords(p, {{"Dm", 0, 16}, {"Bb", 16, 16}}, StringChords(26));
    return p;
}

Pat ThemeA4Second() {
    Pat p = NewPattern(32);
    GrooveA(p, 0, 0, false);
    FillBar(p, 1, 1);
    BassGroove(p, 0, "Gm", BASS_A);
    BassGroove(p, 16, "A", "1.1.8.1.K.......");
    Chords(p, {{"Gm", 0, 16}, {"A", 16, 16}}, PadChords(32));
    Chords(p, {{"Gm", 0, 16}, {"A", 16, 16}}, StringChords(30));
    LeadWithEcho(p, 0, THEME_A4[0]);
    LeadWithEcho(p, 16, THEME_A4[1]);
    Line(p, FLUTE, 0, FLUTE_A4[0], FLUTE_VOICE);
    Line(p, FLUTE, 16, FLUTE_A4[1], FLUTE_VOICE);
    return p;
}

// ---- Theme B ----------------------------------------------------------------------------------------

void ThemeBBase(Pat& p, const char* chord1, const char* chord2) {
    GrooveB(p, 0);
    GrooveB(p, 1);
    Chords(p, {{chord1, 0, 16}, {chord2, 16, 16}}, StringChords(30));
    Chords(p, {{chord1, 0, 16}, {chord2, 16, 16}}, PadChords(24));
    OrganStabs(p, 0, chord1, "..x-..x-..x-..x-");
    OrganStabs(p, 16, chord2, "..x-..x-..x-..x-");
}

Pat ThemeB1() {
    Pat p = NewPattern(32);
    Put(p, 0, CRASH, xmw::Cell{Note("C4"), I_CRASH, 0, 0, 0});
    ThemeBBase(p, "Gm", "Bb");
    BassGroove(p, 0, "Gm", BASS_B);
    BassGroove(p, 16, "Bb", BASS_B);
    LeadWithEcho(p, 0, THEME_B[0]);
    LeadWithEcho(p, 16, THEME_B[1]);
    KeyOff(p, 0, {FLUTE});
    return p;
}

Pat ThemeB2() {
    Pat p = NewPattern(32);
    ThemeBBase(p, "F", "C");
    Line(p, BASS, 0, BASS_GLIDING, BASS_VOICE);
    LeadWithEcho(p, 0, THEME_B[2]);
    LeadWithEcho(p, 16, THEME_B[3]);
    PluckWithEcho(p, PLUCK_F_C);
    return p;
}

Pat ThemeB3() {
    Pat p = NewPattern(32);
    ThemeBBase(p, "Gm", "Bb");
    BassGroove(p, 0, "Gm", BASS_B);
    BassGroove(p, 16, "Bb", BASS_B);
    LeadWithEcho(p, 0, THEME_B[4]);
    LeadWithEcho(p, 16, THEME_B[5]);
    PluckWithEcho(p, PLUCK_GM_BB);
    return p;
}

Pat ThemeB4() {
    Pat p = NewPattern(32);
    GrooveB(p, 0);
    FillBar(p, 1, 0);
    Chords(p, {{"A", 0, 32}}, StringChords(30));
    Chords(p, {{"A", 0, 32}}, PadChords(24));
    OrganStabs(p, 0, "A", "..x-..x-..x-..x-");
    BassGroove(p, 0, "A", BASS_B);
    BassGroove(p, 16, "A", "1.8.1.8.1.K.....");
    LeadWithEcho(p, 0, THEME_B[6]);
    LeadWithEcho(p, 16, THEME_B[7]);
    return p;
}

// The end of the first theme B: the bass dives and lets go, everything clears for the breakdown.
Pat ThemeBClose() {
    Pat p = NewPattern(32);
    GrooveB(p, 0);
    Hits(p, KICK, 16, KICK_B, I_KICK);
    Hits(p, SNARE, 16, "....x...x.x.xxXX", I_SNARE);
    Hits(p, HAT, 16, HATS_16, I_HAT, 49, HAT_PANS);
    Chords(p, {{"F", 0, 16}, {"C", 16, 12}}, StringChords(30, true));
    Chords(p, {{"F", 0, 16}, {"C", 16, 12}}, PadChords(24, true));
    OrganStabs(p, 0, "F", "..x-..x-..x-..x-");
    BassGroove(p, 0, "F", BASS_B);
    BassGroove(p, 16, "C", "1.8.1.8.1.8.");
    Put(p, 28, BASS, xmw::Cell{Note("C3"), I_BASS, 0, 0, 0});
    for (int r = 29; r < 31; ++r) Effect(p, r, BASS, FX_PORTA_DOWN, 0x10);
    Effect(p, 31, BASS, FX_KEY_OFF, 0);
    LeadWithEcho(p, 0, THEME_B_CLOSE[0]);
    LeadWithEcho(p, 16, THEME_B_CLOSE[1]);
    return p;
}

// ---- Breakdown --------------------------------------------------------------------------------------

Pat Breakdown1() {
    Pat p = NewPattern(32);
    Put(p, 0, TOM, xmw::Cell{Note("D3"), I_TOM, 0, 0, 0});  // a low boom that sinks
    for (int r = 1; r < 6; ++r) Effect(p, r, TOM, FX_PORTA_DOWN, 0x06);
    Chords(p, {{"Bb", 0, 32}}, PadChords(40));
    PadDrift(p);
    BellWithEcho(p, 0, BELL_MOTIF_SLOW);
    return p;
}

Pat Breakdown2() {
    Pat p = NewPattern(32);
    Chords(p, {{"Gm", 0, 32}}, PadChords(40));
    PadDrift(p);
    Line(p, FLUTE, 0, FLUTE_GM, FLUTE_VOICE);
    Line(p, FLUTE_ECHO, 3, FLUTE_GM, FLUTE_ECHO_VOICE);
    return p;
}

// The strings enter quietly and grow by small steps (fine volume slide up) under a heartbeat.
Pat Breakdown3() {
    Pat p = NewPattern(32);
    Chords(p, {{"F", 0, 32}}, PadChords(40));
    Chords(p, {{"F", 0, 32}}, StringChords(12));
    for (int r = 2; r < 32; r += 2)
        for (int t = STRINGS1; t <= STRINGS3; ++t) Effect(p, r, t, FX_EXTENDED, EXT_FINE_VOLUME_UP | 2);
    Hits(p, KICK, 0, "o.........o.....", I_KICK);
    Hits(p, KICK, 16, "o.........o.....", I_KICK);
    Line(p, FLUTE, 0, FLUTE_F, FLUTE_VOICE);
    Line(p, FLUTE_ECHO, 3, FLUTE_F, FLUTE_ECHO_VOICE);
    return p;
}

Pat Breakdown4() {
    Pat p = NewPattern(32);
    Chords(p, {{"A", 0, 32}}, PadChords(40));
    Chords(p, {{"A", 0, 32}}, StringChords(42));
    for (int r = 2; r < 32; r += 2)
        for (int t = STRINGS1; t <= STRINGS3; ++t) Effect(p, r, t, FX_EXTENDED, EXT_FINE_VOLUME_UP | 1);
    Hits(p, KICK, 0, "o.......o.......", I_KICK);
    Hits(p, KICK, 16, "o.......o.......", I_KICK);
    Hits(p, HAT, 0, HATS_GHOST, I_HAT, 49, HAT_PANS);
    Hits(p, HAT, 16, HATS_GHOST, I_HAT, 49, HAT_PANS);
    Line(p, FLUTE, 0, FLUTE_A, FLUTE_VOICE);
    Line(p, FLUTE_ECHO, 3, FLUTE_A, FLUTE_ECHO_VOICE);
    Put(p, 0, RISER, xmw::Cell{Note("C3"), I_RISER, Volume(6), 0, 0});
    for (int r = 1; r < 32; ++r) Effect(p, r, RISER, FX_PORTA_UP, 0x01);
    for (int r = 8; r < 32; r += 8) VolumeColumn(p, r, RISER, VC_SLIDE_UP | 1);
    return p;
}

Pat Breakdown5() {
    Pat p = NewPattern(32);
    Chords(p, {{"Bb", 0, 16}, {"C", 16, 16}}, PadChords(40));
    Chords(p, {{"Bb", 0, 16}, {"C", 16, 16}}, StringChords(50));
    Hits(p, KICK, 0, KICK_B, I_KICK);
    Hits(p, KICK, 16, KICK_B, I_KICK);
    Hits(p, SNARE, 0, "o...o...o...x...", I_SNARE);
    Hits(p, SNARE, 16, "o.o.o.o.x.x.x.X.", I_SNARE);
    Hits(p, HAT, 0, HATS_16, I_HAT, 49, HAT_PANS);
    Hits(p, HAT, 16, HATS_16, I_HAT, 49, HAT_PANS);
    BellWithEcho(p, 0, BELL_MOTIF_RISING);
    for (int r = 0; r < 32; ++r) Effect(p, r, RISER, FX_PORTA_UP, 0x01);
    for (int r = 0; r < 32; r += 8) VolumeColumn(p, r, RISER, VC_SLIDE_UP | 1);
    return p;
}

// The build-up breaks off after 25 rows: the last row holds for three rows' time (pattern delay) in a
// sudden near-silence with one pickup note, then the pattern break drops straight into the return.
Pat Breakdown6() {
    Pat p = NewPattern(32);
    Chords(p, {{"Gm", 0, 16}, {"A", 16, 8}}, PadChords(40, true));
    Chords(p, {{"Gm", 0, 16}, {"A", 16, 8}}, StringChords(52, true));
    Hits(p, KICK, 0, KICK_B, I_KICK);
    Hits(p, KICK, 16, "x.x.x.x.", I_KICK);
    for (int r = 0; r < 24; ++r) Put(p, r, SNARE, xmw::Cell{Note("C4"), I_SNARE, Volume(16 + r * 2), 0, 0});
    Hits(p, HAT, 0, HATS_16, I_HAT, 49, HAT_PANS);
    TomRun(p, 20, 1, {"G3", "F3", "E3", "D3"}, 60, 196);
    BassGroove(p, 0, "Gm", "1.1.1.1.1.1.1.1.");
    BassGroove(p, 16, "A", "1.1.1.1.K");
    for (int r = 0; r < 24; ++r) Effect(p, r, RISER, FX_PORTA_UP, 0x02);
    KeyOff(p, 24, {RISER});
    Line(p, LEAD, 24, "A4/1", LEAD_VOICE);
    Effect(p, 24, KICK, FX_PATTERN_BREAK, 0x00);
    Effect(p, 24, PERC, FX_EXTENDED, EXT_PATTERN_DELAY | 2);
    return p;
}

// ---- Return -----------------------------------------------------------------------------------------

void ReturnBase(Pat& p, const char* chord1, const char* chord2, bool closing) {
    ThemeABase(p, chord1, chord2, closing);
    Chords(p, {{chord1, 0, 16}, {chord2, 16, 16}}, StringChords(28));
}

void LeadDoubled(Pat& p, const char* bar1, const char* bar2) {
    LeadWithEcho(p, 0, bar1);
    LeadWithEcho(p, 16, bar2);
    Line(p, FLUTE, 0, bar1, FluteDouble());
    Line(p, FLUTE, 16, bar2, FluteDouble());
}

Pat Return1() {
    Pat p = NewPattern(32);
    Downbeat(p);
    ReturnBase(p, "Dm", "Bb", false);
    LeadDoubled(p, THEME_A[0], THEME_A[1]);
    ArpWithEcho(p, {{"Dm", 0, 16}, {"Bb", 16, 16}});
    return p;
}

Pat Return2() {
    Pat p = NewPattern(32);
    ReturnBase(p, "F", "C", false);
    LeadDoubled(p, THEME_A[2], THEME_A[3]);
    PluckWithEcho(p, PLUCK_F_C);
    return p;
}

Pat Return3() {
    Pat p = NewPattern(32);
    ReturnBase(p, "Dm", "Bb", false);
    LeadDoubled(p, THEME_A2[0], THEME_A2[1]);
    Line(p, BELL, 0, "A5/16 A#5/16", BELL_VOICE);
    ArpWithEcho(p, {{"Dm", 0, 16}, {"Bb", 16, 16}});
    return p;
}

Pat Return4() {
    Pat p = NewPattern(32);
    ReturnBase(p, "Gm", "A", true);
    LeadDoubled(p, THEME_A2[2], THEME_A2[3]);
    ArpWithEcho(p, {{"Gm", 0, 16}, {"A", 16, 8}});
    return p;
}

Pat Return5() {
    Pat p = NewPattern(32);
    ReturnBase(p, "Dm", "Bb", false);
    LeadDoubled(p, THEME_A_GLIDES[0], THEME_A_GLIDES[1]);
    OrganStabs(p, 0, "Dm", "..x-..x-..x-..x-");
    OrganStabs(p, 16, "Bb", "..x-..x-..x-..x-");
    ArpWithEcho(p, {{"Dm", 0, 16}, {"Bb", 16, 16}});
    return p;
}

Pat Return6() {
    Pat p = NewPattern(32);
    GrooveA(p, 0, 0, false);
    FillBar(p, 1, 1);
    BassGroove(p, 0, "Gm", BASS_A);
    BassGroove(p, 16, "A", "1.1.8.1.K.......");
    Chords(p, {{"Gm", 0, 16}, {"A", 16, 16}}, PadChords(32));
    Chords(p, {{"Gm", 0, 16}, {"A", 16, 16}}, StringChords(30));
    LeadDoubled(p, THEME_A_TOP[0], THEME_A_TOP[1]);
    PluckWithEcho(p, PLUCK_GM_A);
    return p;
}

// ---- Theme B again, coda and ending ---------------------------------------------------------------

Pat ThemeBPeak() {
    Pat p = NewPattern(32);
    Put(p, 0, CRASH, xmw::Cell{Note("C4"), I_CRASH, 0, 0, 0});
    GrooveB(p, 0);
    FillBar(p, 1, 1);
    Chords(p, {{"Gm", 0, 16}, {"A", 16, 16}}, StringChords(32));
    Chords(p, {{"Gm", 0, 16}, {"A", 16, 16}}, PadChords(24));
    OrganStabs(p, 0, "Gm", "..x-..x-..x-..x-");
    OrganStabs(p, 16, "A", "..x-..x-");
    BassGroove(p, 0, "Gm", BASS_B);
    BassGroove(p, 16, "A", "1.8.1.8.1.K.....");
    LeadDoubled(p, THEME_B_PEAK[0], THEME_B_PEAK[1]);
    PluckWithEcho(p, PLUCK_GM_A);
    return p;
}

// One bar to breathe: everything lets go over a Bb chord while the bells recall the motif.
Pat Breath() {
    Pat p = NewPattern(16);
    KeyOff(p, 0, {LEAD, LEAD_ECHO, FLUTE, STRINGS1, STRINGS2, STRINGS3, ORGAN1, ORGAN2});
    Chords(p, {{"Bb", 0, 16}}, PadChords(36));
    BassGroove(p, 0, "Bb", "1..............K");
    BellWithEcho(p, 0, "D5/4 E5/4 F5/4 A5/4");
    return p;
}

// Order 39: the last chord, struck once, then the motif on the bells while the tempo slows (105, then
// 90 BPM), the chord is let go and the global volume steps down to nothing. At 105 BPM a row takes 1/7 s,
// at 90 BPM 1/6 s: silence is reached at row 44, about 6.8 s in, and the pattern lasts about 10 s.
Pat Ending() {
    Pat p = NewPattern(64);
    Put(p, 0, KICK, xmw::Cell{Note("C4"), I_KICK, 0, FX_SPEED, 105});
    Put(p, 0, CRASH, xmw::Cell{Note("C4"), I_CRASH, 0, 0, 0});
    Chords(p, {{"Dm", 0, 24}}, PadChords(40, true));
    Chords(p, {{"Dm", 0, 28}}, StringChords(34, true));
    for (int r : {12, 16, 20, 24})
        for (int t = STRINGS1; t <= STRINGS3; ++t) VolumeColumn(p, r, t, VC_SLIDE_DOWN | 1);
    BassGroove(p, 0, "Dm", "1.......................K");
    BellWithEcho(p, 0, "D5/4 E5/4 F5/4 A5/4 D6/20k");
    Line(p, FLUTE, 0, "A5/8w F5/8w D5/12wk", FLUTE_VOICE);
    Effect(p, 24, SNARE, FX_SPEED, 90);
    const std::pair<int, uint8_t> fade[] = {{16, 0x2C}, {20, 0x26}, {24, 0x1E}, {28, 0x16},
                                            {32, 0x0E}, {36, 0x08}, {40, 0x03}, {44, 0x00}};
    for (const auto& [row, level] : fade) Effect(p, row, KICK, FX_GLOBAL_VOLUME, level);
    return p;
}

}  // namespace

xmw::ModuleSpec ComposeSong() {
    xmw::ModuleSpec song;
    song.name = "Tidewater Lights";
    song.tracker = "xmsolo compose";
    song.version = 0x0104;
    song.headerSize = 276;
    song.restartPosition = 0;
    song.channels = TRACK_COUNT;
    song.flags = 1;  // linear frequency table
    song.speed = 6;
    song.bpm = 125;

    song.patterns = {
        Intro1().spec,     Intro2().spec,      Intro3().spec,  Intro4().spec,                         // 0-3
        ThemeA1().spec,    ThemeA2().spec,     ThemeA3().spec, ThemeA4().spec,                        // 4-7
        ThemeA3Second().spec, ThemeA4Second().spec,                                                   // 8-9
        ThemeB1().spec,    ThemeB2().spec,     ThemeB3().spec, ThemeB4().spec, ThemeBClose().spec,    // 10-14
        Breakdown1().spec, Breakdown2().spec, Breakdown3().spec, Breakdown4().spec, Breakdown5().spec,  // 15-19
        Breakdown6().spec,                                                                            // 20
        Return1().spec,    Return2().spec,     Return3().spec, Return4().spec, Return5().spec,         // 21-25
        Return6().spec,                                                                               // 26
        ThemeBPeak().spec, Breath().spec,      Ending().spec,                                         // 27-29
    };
    song.orders = {
        0,  1,  2,  3,                            // intro
        4,  5,  6,  7,  4,  5,  8,  9,            // theme A, twice
        10, 11, 12, 13, 10, 14,                   // theme B
        15, 16, 17, 18, 19, 20,                   // breakdown
        21, 22, 23, 24, 21, 22, 25, 26,           // return of A
        10, 11, 12, 13, 27, 28,                   // theme B again
        1,                                        // coda
        29,                                       // ending
    };

    song.instruments = {
        Label("-- drums --"), Kick(),  Snare(),   ClosedHat(),   OpenHat(), Crash(), Tom(),
        Label("-- tonal --"), Bass(),  Lead(),    Pad(),         Strings(), Bell(),  Pluck(), Organ(), Flute(),
        Label("-- effects --"), Riser(),
        Label(""), Label("Tidewater Lights"), Label("written by compose"), Label("see tools/compose"),
    };
    return song;
}

std::vector<uint8_t> ComposeSongBytes() { return xmw::WriteXm(ComposeSong()); }

}  // namespace compose
