/*
 * Helpers for replay tests. One set builds an XM spec, writes and loads it, and drives a Player
 * tick by tick. MakeMemorySong instead builds a Module straight in memory, with no file. ModulePtr
 * and PlayerPtr own what Load and MakePlayer return through their deleters. A MemorySong's module
 * holds raw pointers into the cell, pattern, instrument and sample storage the same MemorySong
 * owns, so that storage must stay put while the module is used.
 */
#include "classic/classic.h"
#include "tests/support/replay_fixture.h"

#include <new>

#include "loader/loader.h"
#include "replay/replay.h"
#include "tools/support/byte_stream.h"

namespace replaytest {

void ModuleDeleter::operator()(Module* module) const { UnloadModule(module); }

// Each pattern gets rows × channels empty cells; every other spec field keeps its default.
xmw::ModuleSpec Song(int channels, const std::vector<int>& patternRows, const std::vector<uint8_t>& orders) {
    xmw::ModuleSpec spec;
    spec.channels = static_cast<uint16_t>(channels);
    spec.orders = orders;
    for (int rows : patternRows) {
        xmw::PatternSpec pattern;
        pattern.rows = rows;
        pattern.cells.resize(static_cast<size_t>(rows) * static_cast<size_t>(channels));
        spec.patterns.push_back(pattern);
    }
    return spec;
}

xmw::InstrumentSpec ToneInstrument(uint8_t volume, uint8_t pan, int8_t relativeNote, int8_t finetune) {
    xmw::SampleSpec sample;
    // A 16-frame square wave, 8 frames at +100 then 8 at -100, looped over its whole length.
    for (int i = 0; i < 16; ++i) sample.frames.push_back(static_cast<int16_t>(i < 8 ? 100 : -100));
    sample.loop = xmw::FORWARD_LOOP;
    sample.loopStart = 0;
    sample.loopLength = 16;
    sample.volume = volume;
    sample.pan = pan;
    sample.relativeNote = relativeNote;
    sample.finetune = finetune;
    xmw::InstrumentSpec instrument;
    instrument.samples.push_back(sample);
    return instrument;
}

xmw::Cell& CellAt(xmw::ModuleSpec& spec, int pattern, int row, int channel) {
    // The channel count is passed so At can index the row-major cell array.
    return xmw::At(spec.patterns[static_cast<size_t>(pattern)], row, channel, spec.channels);
}

ModulePtr Load(const xmw::ModuleSpec& spec) { return ModulePtr(LoadModuleFromBytes(xmw::WriteXm(spec))); }

void PlayerDeleter::operator()(Player* player) const { delete player; }

PlayerPtr MakePlayer(Module* module, int32_t mixRate) {
    PlayerPtr player(new Player());
    // The player is initialised before it is handed back, so callers get a ready Player bound to
    // module.
    InitPlayer(player.get(), module, mixRate);
    return player;
}

void Start(Player* player) {
    // Voices are reset before playback, so the song's start state begins with silent voices.
    ResetVoices(player->voices);
    ResetPlayback(player);
}

void RunTicks(Player* player, int ticks) {
    for (int i = 0; i < ticks; ++i) SequencerTick(player);
}

std::vector<TickPosition> Trace(Player* player, int ticks) {
    const Module* module = player->module;
    std::vector<TickPosition> trace;
    for (int i = 0; i < ticks; ++i) {
        // Sampled before the tick because SequencerTick advances module->tick. Each entry pairs
        // the position after the tick with whether that tick was a row's first.
        const bool rowTick = module->tick == 0;
        SequencerTick(player);
        trace.push_back({module->order, module->row, rowTick});
    }
    return trace;
}

uint64_t VoiceSpeed(const Voice& voice) {
    // 32.32 fixed point with the integer part in the upper word. Going through uint32_t first
    // keeps a negative integer part from sign-extending.
    return (static_cast<uint64_t>(static_cast<uint32_t>(voice.speedInteger)) << 32) | voice.speedFraction;
}

uint64_t SpeedOfFrequency(int64_t frequency) {
    const uint64_t whole = static_cast<uint64_t>(frequency) / 44100;
    const uint64_t rest = static_cast<uint64_t>(frequency) % 44100;
    // frequency / 44100 as 32.32 fixed point, with the fraction truncated. 22050 gives whole 0 and
    // fraction 22050·2^32/44100 = 2^31, which is 0.5.
    return (whole << 32) | (((rest << 32) + whole) / 44100);
}

NoteCell& MemorySong::Cell(int pattern, int row, int channel) {
    // Cells are row-major, using the module's channel count.
    return cells[static_cast<size_t>(pattern)][static_cast<size_t>(row) * static_cast<size_t>(module.channelCount) +
                                               static_cast<size_t>(channel)];
}

std::unique_ptr<MemorySong> MakeMemorySong(int channels, const std::vector<int>& patternRows,
                                           const std::vector<uint8_t>& orders) {
    auto song = std::make_unique<MemorySong>();
    Module& m = song->module;
    m.channelCount = static_cast<int16_t>(channels);
    m.songLength = static_cast<int16_t>(orders.size());
    // Orders beyond 256 are not copied.
    for (size_t i = 0; i < orders.size() && i < 256; ++i) m.orderTable[i] = orders[i];
    m.defaultSpeed = 6;
    m.defaultBpm = 125;
    m.defaultGlobalVolume = 64;
    m.flags = 1;
    m.tickHandler = SequencerTick;
    song->cells.resize(patternRows.size());
    song->patterns.resize(patternRows.size());
    for (size_t p = 0; p < patternRows.size(); ++p) {
        const int rows = patternRows[p];
        // With zero rows or channels the cell vector stays empty and the pattern's cells pointer
        // is null.
        if (rows > 0 && channels > 0) song->cells[p].resize(static_cast<size_t>(rows) * static_cast<size_t>(channels));
        song->patterns[p].rows = rows;
        song->patterns[p].cells = song->cells[p].empty() ? nullptr : song->cells[p].data();
    }
    // Both vectors are fully sized before their data pointers are taken, so no later resize moves
    // them.
    m.patterns = song->patterns.empty() ? nullptr : song->patterns.data();
    song->player = MakePlayer(&song->module);
    m.patternCount = static_cast<int32_t>(song->patterns.size());
    m.usedPatternCount = m.patternCount;
    return song;
}

int AddMemoryInstrument(MemorySong& song) {
    // 16 frames plus 8 trailing frames, all zero, so the instrument is silent.
    song.frames.emplace_back(16 + 8, int16_t{0});
    auto sample = std::make_unique<Sample>();
    sample->data = song.frames.back().data();
    sample->length = 16;
    sample->loopStart = 0;
    sample->loopLength = 16;
    sample->loopMode = LOOP_FORWARD;
    sample->bits = 16;
    sample->defaultVolume = 64;
    sample->defaultPan = 128;
    Instrument instrument{};
    instrument.sampleCount = 1;
    instrument.samples[0] = sample.get();
    // Unused slots point at the shared emptySample, as the loader leaves them.
    for (int i = 1; i < MAX_SAMPLES_PER_INSTRUMENT; ++i) instrument.samples[i] = &emptySample;
    song.samples.push_back(std::move(sample));
    song.instruments.push_back(instrument);
    // Reset after every push_back because the instruments vector may have reallocated.
    song.module.instruments = song.instruments.data();
    song.module.instrumentCount = static_cast<int16_t>(song.instruments.size());
    return static_cast<int>(song.instruments.size()) - 1;
}

}  // namespace replaytest
