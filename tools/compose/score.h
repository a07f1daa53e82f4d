// Writing music into patterns: tracks, chords, melodies in a small text form, drum grooves.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "tools/xmwriter/xmwriter.h"

namespace compose {

// One pattern channel per part. Echo tracks repeat their part a few rows later, softer and across.
enum Track : int {
    KICK, SNARE, HAT, OPEN_HAT, TOM, CRASH, BASS, PERC,
    LEAD, LEAD_ECHO, FLUTE, FLUTE_ECHO,
    PAD1, PAD2, PAD3, PAD4,
    STRINGS1, STRINGS2, STRINGS3,
    PLUCK, PLUCK_ECHO, BELL, BELL_ECHO,
    ORGAN1, ORGAN2, RISER,
    TRACK_COUNT
};

// Instrument numbers as cells name them; the labels carry no sample.
enum Instrument : uint8_t {
    I_DRUMS_LABEL = 1, I_KICK, I_SNARE, I_HAT, I_OPEN_HAT, I_CRASH, I_TOM,
    I_TONAL_LABEL, I_BASS, I_LEAD, I_PAD, I_STRINGS, I_BELL, I_PLUCK, I_ORGAN, I_FLUTE,
    I_EFFECTS_LABEL, I_RISER,
    I_BLANK_LABEL, I_TITLE_LABEL, I_MADE_LABEL, I_HOW_LABEL,
    INSTRUMENT_COUNT = I_HOW_LABEL
};

// Effect numbers of the XM format that the song uses.
enum Effect : uint8_t {
    FX_ARPEGGIO = 0, FX_PORTA_UP = 1, FX_PORTA_DOWN = 2, FX_TONE_PORTA = 3, FX_VIBRATO = 4,
    FX_VIBRATO_SLIDE = 6, FX_SET_PAN = 8, FX_VOLUME_SLIDE = 10, FX_PATTERN_BREAK = 13,
    FX_EXTENDED = 14, FX_SPEED = 15, FX_GLOBAL_VOLUME = 16, FX_KEY_OFF = 20
};
constexpr uint8_t EXT_FINE_VOLUME_UP = 0xA0;
constexpr uint8_t EXT_PATTERN_DELAY = 0xE0;

// Volume-column commands (high nibble) and the set-volume range.
constexpr uint8_t VC_SLIDE_DOWN = 0x60, VC_SLIDE_UP = 0x70, VC_FINE_DOWN = 0x80, VC_FINE_UP = 0x90,
                  VC_VIBRATO_SPEED = 0xA0, VC_VIBRATO_DEPTH = 0xB0, VC_PAN = 0xC0, VC_PAN_LEFT = 0xD0,
                  VC_PAN_RIGHT = 0xE0, VC_PORTA = 0xF0;
constexpr uint8_t Volume(int v) { return static_cast<uint8_t>(0x10 + v); }

constexpr uint8_t KEY_OFF = 97;

// Note number from a name such as "C-4", "C4", "C#4" or "Bb3" (C-0 is 1).
uint8_t Note(std::string_view name);

struct Pat {
    xmw::PatternSpec spec;
};
Pat NewPattern(int rows);
int Rows(const Pat& p);

// Merges the non-zero fields of `cell` into a pattern cell. Two different values for one field are a
// mistake in the score: the composer stops with a message naming the place. Rows past the end are
// dropped (echo tails).
void Put(Pat& p, int row, int track, xmw::Cell cell);
bool IsFree(const Pat& p, int row, int track);

// How a part is played.
struct Voice {
    uint8_t instrument = 0;
    int volume = -1;           // set on every struck note; -1 keeps the sample's default
    int pan = -1;              // set by effect 8 on every struck note; -1 keeps the sample's default
    int transpose = 0;         // semitones
    uint8_t vibrato = 0x42;    // effect 4 parameter for 'v'
    uint8_t fade = 0x02;       // effect 6 parameter for 'f'
    uint8_t glide = 0x10;      // effect 3 parameter for 'g'
    uint8_t arpeggio = 0xCC;   // effect 0 parameter for 'a'
    uint8_t flutter = 0xA5;    // volume column vibrato speed for 'w' (then depth 3)
    std::vector<int> pans;     // when not empty: volume-column pan (Cx) cycling over struck notes
};

// Melody text, one token per note: NAME/ROWS then flags, e.g. "D5/6 E5/2v A5/8vfk".
//   r/ROWS   rest: key-off (note 97) at its first row        ./ROWS  let the last note ring
//   v vibrato (effect 4)   f vibrato and fade (effect 6) over the second half
//   g glide into this note (effect 3, continued by the volume column's tone portamento)
//   a arpeggio (effect 0, parameter from the voice)   w flutter (volume-column vibrato speed and depth)
//   k key-off note at the end   K key-off effect at the end   @HH volume (hex) for this note
// Returns the row after the last token.
int Line(Pat& p, int track, int row, std::string_view text, const Voice& voice);

// Drum hits, one character per row: x hit, X accent (+8), o ghost (-12), - key-off, . nothing.
// `pans` (XM convention, 0 left) cycle over the hits through effect 8.
void Hits(Pat& p, int track, int row, std::string_view text, uint8_t instrument, uint8_t note = 49,
          const std::vector<int>& pans = {});

// Chords and their voicings for each part.
struct Chord {
    const char* name;
    const char* bassRoot;
    const char* pad[4];
    const char* strings[3];
    const char* organ[2];
    const char* arp[8];
    int third;  // semitones above the root
};
const Chord& ChordNamed(std::string_view name);

struct Span {
    const char* chord;
    int row;
    int rows;
};

// Sustained chords on consecutive tracks. Notes held from one chord to the next in the same voice are
// not struck again; `release` puts a key-off after the last chord.
enum class Part { PAD, STRINGS, ORGAN };
struct ChordVoice {
    Part part;
    int firstTrack;
    uint8_t instrument;
    int volume = -1;
    std::vector<int> pans;  // per voice, effect 8
    bool release = true;
};
void Chords(Pat& p, const std::vector<Span>& spans, const ChordVoice& voice);

// Bass groove over one chord, one character per row: 1 root, 3 third, 4 fourth, 5 fifth, 7 minor
// seventh, 8 octave, - key-off note, K key-off effect, . nothing.
void BassGroove(Pat& p, int row, std::string_view chord, std::string_view groove, int volume = -1);

// Broken chord on the pluck: every `step` rows the next tone of the chord's arpeggio order.
void Arpeggio(Pat& p, int track, int row, int rows, std::string_view chord, int step, const Voice& voice,
              int startIndex = 0);

}  // namespace compose
