// Test helpers for the replay engine: writer-made songs played tick by tick, and modules built directly
// in memory for states the loader never produces.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "loader/module.h"
#include "mixer/voice.h"
#include "replay/channel.h"
#include "replay/player.h"
#include "tools/xmwriter/xmwriter.h"

namespace replaytest {

struct ModuleDeleter {
    void operator()(Module* module) const;
};
using ModulePtr = std::unique_ptr<Module, ModuleDeleter>;

// A song of empty patterns with the given row counts, played in the given order.
xmw::ModuleSpec Song(int channels, const std::vector<int>& patternRows, const std::vector<uint8_t>& orders);
// An instrument with one looped 16-frame sample; every note maps to it.
xmw::InstrumentSpec ToneInstrument(uint8_t volume = 64, uint8_t pan = 128, int8_t relativeNote = 0,
                                   int8_t finetune = 0);
// Shorthand for a cell of pattern p.
xmw::Cell& CellAt(xmw::ModuleSpec& spec, int pattern, int row, int channel);

// Loads the writer's image of spec; null when the loader refuses it.
ModulePtr Load(const xmw::ModuleSpec& spec);

// A player record of its own for a test, at the compiled-in rate.
struct PlayerDeleter {
    void operator()(Player* player) const;
};
using PlayerPtr = std::unique_ptr<Player, PlayerDeleter>;
PlayerPtr MakePlayer(Module* module, int32_t mixRate = DEFAULT_MIX_RATE);

// What playback does at its start: reset the voices, then the playback state and channels.
void Start(Player* player);
void RunTicks(Player* player, int ticks);

// The position one tick processed, and whether it was the row's first tick.
struct TickPosition {
    int32_t order;
    int32_t row;
    bool rowTick;
    bool operator==(const TickPosition&) const = default;
};
std::vector<TickPosition> Trace(Player* player, int ticks);

// A voice's 32.32 speed as one number, and the speed a frequency gives at 44100 Hz: whole frames, then the
// remainder over the rate with the whole part as the low word of the dividend.
uint64_t VoiceSpeed(const Voice& voice);
uint64_t SpeedOfFrequency(int64_t frequency);

// Note numbers as a cell stores them: C-4 is 49, one step per semitone.
constexpr uint8_t NOTE_C4 = 49;
constexpr uint8_t NOTE_KEY_OFF_IN_FILE = 97;

// A module assembled from records, owning everything it points to.
struct PlayerDeleter;
struct MemorySong {
    Module module{};
    std::unique_ptr<Player, PlayerDeleter> player;  // plays module at the compiled-in rate
    std::vector<Pattern> patterns;
    std::vector<std::vector<NoteCell>> cells;
    std::vector<Instrument> instruments;
    std::vector<std::unique_ptr<Sample>> samples;
    std::vector<std::vector<int16_t>> frames;
    NoteCell& Cell(int pattern, int row, int channel);
};
// Patterns of the given row counts, each with rows * channels cells, in the given order; no instruments.
std::unique_ptr<MemorySong> MakeMemorySong(int channels, const std::vector<int>& patternRows,
                                           const std::vector<uint8_t>& orders);
// Adds an instrument with one silent looped sample in slot 0; returns its 0-based index.
int AddMemoryInstrument(MemorySong& song);

}  // namespace replaytest
