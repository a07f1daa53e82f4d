/*
 * Turns compact score text into XM pattern cells laid out as one channel per track. Each writer of
 * melodies, drum hits, chords, bass grooves and arpeggios builds cells and sends them through Put.
 * Put merges non-zero fields into the flat row-major cell array, so several writers may layer onto
 * one cell as long as they agree. Note names pass through Note and Transposed, which keep every
 * pitch within 1..96. Chord voicings come from a fixed table looked up by name. Any malformed or
 * conflicting input ends the run through ScoreError, never through a returned error.
 */
#include "tools/compose/score.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace compose {

namespace {

// Prints the message and exits with status 3, so it never returns; functions ending in a call to
// it need no return statement.
[[noreturn]] void ScoreError(const std::string& what) {
    std::fprintf(stderr, "compose: score error: %s\n", what.c_str());
    std::exit(3);
}

// Semitone offset of a natural note letter above C; -1 marks any other character, lowercase
// letters included.
int Semitone(char letter) {
    switch (letter) {
        case 'C': return 0;
        case 'D': return 2;
        case 'E': return 4;
        case 'F': return 5;
        case 'G': return 7;
        case 'A': return 9;
        case 'B': return 11;
        default: return -1;
    }
}

// Zero leaves the field untouched, an equal value is accepted again, and an empty field takes the
// value; only a second, different non-zero value is an error, so zero can never erase an earlier
// value.
void MergeField(uint8_t& into, uint8_t value, const char* field, int row, int track) {
    if (value == 0 || into == value) {
        if (value != 0) into = value;
        return;
    }
    if (into != 0)
        ScoreError(std::string("two values for the ") + field + " of row " + std::to_string(row) + ", track " +
                   std::to_string(track));
    into = value;
}

// Each entry holds the name, bass root, four pad, three strings and two organ notes, an eight-step
// arpeggio order and the root-to-third interval (3 minor, 4 major) used by BassGroove's '3'.
const Chord CHORDS[] = {
    {"Dm", "D2", {"A3", "D4", "F4", "A4"}, {"F4", "A4", "D5"}, {"F4", "A4"},
     {"D4", "A4", "D5", "F5", "A5", "F5", "D5", "A4"}, 3},
    {"Bb", "A#1", {"A#3", "D4", "F4", "A#4"}, {"F4", "A#4", "D5"}, {"F4", "A#4"},
     {"A#3", "F4", "A#4", "D5", "F5", "D5", "A#4", "F4"}, 4},
    {"F", "F2", {"A3", "C4", "F4", "A4"}, {"F4", "A4", "C5"}, {"A4", "C5"},
     {"F4", "A4", "C5", "F5", "A5", "F5", "C5", "A4"}, 4},
    {"C", "C2", {"G3", "C4", "E4", "G4"}, {"E4", "G4", "C5"}, {"G4", "C5"},
     {"C4", "G4", "C5", "E5", "G5", "E5", "C5", "G4"}, 4},
    {"Gm", "G1", {"A#3", "D4", "G4", "A#4"}, {"D4", "G4", "A#4"}, {"G4", "A#4"},
     {"G3", "D4", "G4", "A#4", "D5", "A#4", "G4", "D4"}, 3},
    {"A", "A1", {"A3", "C#4", "E4", "A4"}, {"E4", "A4", "C#5"}, {"A4", "C#5"},
     {"A3", "E4", "A4", "C#5", "E5", "C#5", "A4", "E4"}, 4},
};

// Reads decimal digits starting at i and leaves i just past them; at least one digit is required.
int ParseInt(std::string_view text, size_t& i) {
    int v = 0;
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
    if (i == start) ScoreError("a number is missing in \"" + std::string(text) + "\"");
    return v;
}

// Accepts either letter case; any other character ends the run.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    ScoreError(std::string("not a hex digit: ") + c);
}

// Keeps the shifted note in 1..96: for example, C-4 (49) moved by -12 gives 37, while note 5 moved
// by -12 stops the run.
uint8_t Transposed(uint8_t note, int semitones) {
    const int n = note + semitones;
    if (n < 1 || n > 96) ScoreError("a note leaves the range C-0..B-7");
    return static_cast<uint8_t>(n);
}

}  // namespace

// Expects a letter, an optional '#', 'b' or '-', then exactly one octave digit. For example, "C#4"
// gives 4*12+1+1 = 50, "Cb0" gives 0 and "B#7" gives 97; the range check rejects both of the last
// two.
uint8_t Note(std::string_view name) {
    if (name.size() < 2) ScoreError("bad note name \"" + std::string(name) + "\"");
    int semitone = Semitone(name[0]);
    if (semitone < 0) ScoreError("bad note name \"" + std::string(name) + "\"");
    size_t i = 1;
    if (name[i] == '#') {
        ++semitone;
        ++i;
    } else if (name[i] == 'b') {
        --semitone;
        ++i;
    } else if (name[i] == '-') {
        ++i;
    }
    // The digit must be the last character, so "C#" and "C45" fail here; the size test comes
    // first, so it never reads past the name.
    if (i + 1 != name.size() || name[i] < '0' || name[i] > '7') ScoreError("bad note name \"" + std::string(name) + "\"");
    const int note = (name[i] - '0') * 12 + semitone + 1;
    if (note < 1 || note > 96) ScoreError("note out of range \"" + std::string(name) + "\"");
    return static_cast<uint8_t>(note);
}

// Cells are stored row-major with TRACK_COUNT cells per row, all zero (empty) at first.
Pat NewPattern(int rows) {
    Pat p;
    p.spec.rows = rows;
    p.spec.cells.resize(static_cast<size_t>(rows) * TRACK_COUNT);
    return p;
}

int Rows(const Pat& p) { return p.spec.rows; }

void Put(Pat& p, int row, int track, xmw::Cell cell) {
    // Rows at or past the end are dropped before the bounds check, so overlong tails are silent
    // while negative rows and bad tracks stop the run.
    if (row >= Rows(p)) return;
    if (row < 0 || track < 0 || track >= TRACK_COUNT) ScoreError("a cell outside the pattern");
    xmw::Cell& c = p.spec.cells[static_cast<size_t>(row) * TRACK_COUNT + track];
    MergeField(c.note, cell.note, "note", row, track);
    MergeField(c.instrument, cell.instrument, "instrument", row, track);
    MergeField(c.volume, cell.volume, "volume column", row, track);
    // Effect 0 is the arpeggio: an effect is present when either byte is non-zero.
    if (cell.effect != 0 || cell.param != 0) {
        // Repeating the same effect and parameter is accepted; a different pair on an occupied
        // cell is a conflict.
        if ((c.effect != 0 || c.param != 0) && (c.effect != cell.effect || c.param != cell.param))
            ScoreError("two effects on row " + std::to_string(row) + ", track " + std::to_string(track));
        c.effect = cell.effect;
        c.param = cell.param;
    }
}

// True only when every field is zero; row and track must lie inside the pattern.
bool IsFree(const Pat& p, int row, int track) {
    const xmw::Cell& c = p.spec.cells[static_cast<size_t>(row) * TRACK_COUNT + track];
    return c.note == 0 && c.instrument == 0 && c.volume == 0 && c.effect == 0 && c.param == 0;
}

// Tokens are separated by spaces or '|', which act only as bar separators. Each token is placed at
// r, and r then advances by its row count. The pan cycle index runs across the struck notes of the
// whole line.
int Line(Pat& p, int track, int row, std::string_view text, const Voice& voice) {
    int r = row;
    size_t panIndex = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '|') {
            ++i;
            continue;
        }
        // The name is everything up to the next '/', wherever it is.
        const size_t slash = text.find('/', i);
        if (slash == std::string_view::npos) ScoreError("a token without /rows in \"" + std::string(text) + "\"");
        const std::string_view name = text.substr(i, slash - i);
        i = slash + 1;
        const int rows = ParseInt(text, i);
        bool vibrato = false, fade = false, glide = false, arpeggio = false, flutter = false;
        bool keyOffNote = false, keyOffEffect = false;
        int volume = voice.volume;
        // Flags run until the next separator. '@' reads exactly two hex digits: for example, "@30"
        // gives 48, which Volume turns into 0x40.
        while (i < text.size() && text[i] != ' ' && text[i] != '|') {
            const char f = text[i++];
            switch (f) {
                case 'v': vibrato = true; break;
                case 'f': fade = true; break;
                case 'g': glide = true; break;
                case 'a': arpeggio = true; break;
                case 'w': flutter = true; break;
                case 'k': keyOffNote = true; break;
                case 'K': keyOffEffect = true; break;
                case '@':
                    if (i + 2 > text.size()) ScoreError("@ needs two hex digits");
                    volume = HexDigit(text[i]) * 16 + HexDigit(text[i + 1]);
                    i += 2;
                    break;
                default: ScoreError(std::string("unknown flag ") + f + " in \"" + std::string(text) + "\"");
            }
        }
        // A rest writes a key-off and advances; any flags on it are parsed but ignored.
        if (name == "r") {
            Put(p, r, track, xmw::Cell{KEY_OFF, 0, 0, 0, 0});
            r += rows;
            continue;
        }
        // Nothing is written, so the previous note keeps sounding.
        if (name == ".") {
            r += rows;
            continue;
        }
        xmw::Cell strike{};
        strike.note = Transposed(Note(name), voice.transpose);
        if (glide) {
            // No instrument number: the sliding note keeps its volume and envelopes.
            strike.effect = FX_TONE_PORTA;
            strike.param = voice.glide;
        } else {
            strike.instrument = voice.instrument;
            // An explicit volume takes the volume column, and the pan cycle uses it only
            // otherwise, so the two never clash in one cell.
            if (volume >= 0) {
                strike.volume = Volume(volume);
            } else if (!voice.pans.empty()) {
                // Only the pan's high nibble fits the Cx command: for example, a pan of 0xA0
                // becomes 0xCA.
                strike.volume = static_cast<uint8_t>(VC_PAN | (voice.pans[panIndex++ % voice.pans.size()] >> 4));
            }
            if (voice.pan >= 0) {
                strike.effect = FX_SET_PAN;
                strike.param = static_cast<uint8_t>(voice.pan);
            }
        }
        Put(p, r, track, strike);
        // The fade starts halfway through the note but never on the strike row. With 8 rows it
        // starts at k=4, with 3 rows at k=1, and a 1-row note has no tail.
        const int fadeFrom = rows / 2 > 1 ? rows / 2 : 1;
        // Each tail row carries one continuing effect, with fade taking precedence over vibrato
        // and vibrato over arpeggio.
        for (int k = 1; k < rows; ++k) {
            xmw::Cell c{};
            if (fade && k >= fadeFrom) {
                c.effect = FX_VIBRATO_SLIDE;
                c.param = voice.fade;
            } else if (vibrato) {
                c.effect = FX_VIBRATO;
                c.param = voice.vibrato;
            } else if (arpeggio) {
                c.effect = FX_ARPEGGIO;
                c.param = voice.arpeggio;
            }
            // The glide continues through the volume column's porta on the two rows after the
            // strike; flutter, if also set, overwrites that byte.
            if (glide && k <= 2) c.volume = static_cast<uint8_t>(VC_PORTA | (voice.glide >> 4));
            // The speed comes from the voice's low nibble on the first tail row, then depth 3
            // follows. For example, 0xA5 gives 0xA5 and then 0xB3 each row.
            if (flutter) c.volume = static_cast<uint8_t>(k == 1 ? (VC_VIBRATO_SPEED | (voice.flutter & 0x0F)) : (VC_VIBRATO_DEPTH | 3));
            Put(p, r + k, track, c);
        }
        r += rows;
        // Key-offs land on the row where the next token starts. After 'k', only a rest, '.' or the
        // end can follow without a second note value in Put.
        if (keyOffNote) Put(p, r, track, xmw::Cell{KEY_OFF, 0, 0, 0, 0});
        if (keyOffEffect) Put(p, r, track, xmw::Cell{0, 0, 0, FX_KEY_OFF, 0});
    }
    return r;
}

// Writes one row per character from row. The pan index counts only sounding hits, so pans
// alternate over strikes and skip rests and key-offs. Accents and ghosts use the volume column's
// fine slides relative to the sample's volume.
void Hits(Pat& p, int track, int row, std::string_view text, uint8_t instrument, uint8_t note,
          const std::vector<int>& pans) {
    size_t hit = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        const int r = row + static_cast<int>(k);
        if (c == '.') continue;
        if (c == '-') {
            Put(p, r, track, xmw::Cell{KEY_OFF, 0, 0, 0, 0});
            continue;
        }
        xmw::Cell cell{note, instrument, 0, 0, 0};
        if (c == 'X')
            cell.volume = VC_FINE_UP | 8;
        else if (c == 'o')
            cell.volume = VC_FINE_DOWN | 12;
        else if (c != 'x')
            ScoreError(std::string("unknown hit ") + c);
        if (!pans.empty()) {
            cell.effect = FX_SET_PAN;
            cell.param = static_cast<uint8_t>(pans[hit % pans.size()]);
        }
        ++hit;
        Put(p, r, track, cell);
    }
}

// Searches the fixed table in order; an unknown name stops the run.
const Chord& ChordNamed(std::string_view name) {
    for (const Chord& c : CHORDS)
        if (name == c.name) return c;
    ScoreError("unknown chord " + std::string(name));
}

void Chords(Pat& p, const std::vector<Span>& spans, const ChordVoice& voice) {
    // Each voice gets its own track from firstTrack upward and walks all spans in order.
    const int voices = voice.part == Part::PAD ? 4 : voice.part == Part::STRINGS ? 3 : 2;
    for (int v = 0; v < voices; ++v) {
        const int track = voice.firstTrack + v;
        uint8_t held = 0;
        int heldUntil = -1;
        for (size_t s = 0; s < spans.size(); ++s) {
            const Chord& chord = ChordNamed(spans[s].chord);
            const char* name = voice.part == Part::PAD ? chord.pad[v] : voice.part == Part::STRINGS ? chord.strings[v] : chord.organ[v];
            const uint8_t note = Note(name);
            // A strike is skipped only when this voice already holds the same pitch and the
            // previous span ended exactly where this one begins; a gap or a new pitch strikes
            // again.
            if (!(note == held && heldUntil == spans[s].row)) {
                xmw::Cell c{note, voice.instrument, 0, 0, 0};
                if (voice.volume >= 0) c.volume = Volume(voice.volume);
                if (!voice.pans.empty()) {
                    c.effect = FX_SET_PAN;
                    c.param = static_cast<uint8_t>(voice.pans[v]);
                }
                Put(p, spans[s].row, track, c);
            }
            held = note;
            heldUntil = spans[s].row + spans[s].rows;
            // The key-off goes at the span's end only when no span starts there, so joined spans
            // sound without a cut; release false writes none.
            const bool joined = s + 1 < spans.size() && spans[s + 1].row == heldUntil;
            if (voice.release && !joined) Put(p, heldUntil, track, xmw::Cell{KEY_OFF, 0, 0, 0, 0});
        }
    }
}

// Writes to the BASS track only. Each digit picks an interval above the chord's bass root: for
// example, '5' over Dm takes D2 (27) plus 7, which gives A2 (34).
void BassGroove(Pat& p, int row, std::string_view chordName, std::string_view groove, int volume) {
    const Chord& chord = ChordNamed(chordName);
    const uint8_t root = Note(chord.bassRoot);
    for (size_t k = 0; k < groove.size(); ++k) {
        const int r = row + static_cast<int>(k);
        int interval = 0;
        switch (groove[k]) {
            case '.': continue;
            case '-': Put(p, r, BASS, xmw::Cell{KEY_OFF, 0, 0, 0, 0}); continue;
            case 'K': Put(p, r, BASS, xmw::Cell{0, 0, 0, FX_KEY_OFF, 0}); continue;
            case '1': interval = 0; break;
            case '3': interval = chord.third; break;
            case '4': interval = 5; break;
            case '5': interval = 7; break;
            case '7': interval = 10; break;
            case '8': interval = 12; break;
            default: ScoreError(std::string("unknown bass step ") + groove[k]);
        }
        xmw::Cell c{Transposed(root, interval), I_BASS, 0, 0, 0};
        if (volume >= 0) c.volume = Volume(volume);
        Put(p, r, BASS, c);
    }
}

// Strikes every step rows within rows, walking the chord's eight-tone order from startIndex with
// wraparound. For example, step 2, rows 8 and startIndex 6 play indices 6, 7, 0 and 1.
void Arpeggio(Pat& p, int track, int row, int rows, std::string_view chordName, int step, const Voice& voice,
              int startIndex) {
    const Chord& chord = ChordNamed(chordName);
    size_t panIndex = 0;
    for (int k = 0; k < rows; k += step) {
        const int index = (startIndex + k / step) % 8;
        xmw::Cell c{Transposed(Note(chord.arp[index]), voice.transpose), voice.instrument, 0, 0, 0};
        // As in Line, a fixed volume wins the volume column over the pan cycle.
        if (voice.volume >= 0)
            c.volume = Volume(voice.volume);
        else if (!voice.pans.empty())
            c.volume = static_cast<uint8_t>(VC_PAN | (voice.pans[panIndex++ % voice.pans.size()] >> 4));
        if (voice.pan >= 0) {
            c.effect = FX_SET_PAN;
            c.param = static_cast<uint8_t>(voice.pan);
        }
        Put(p, row + k, track, c);
    }
}

}  // namespace compose
