// The engine on modules built directly in memory, with the inconsistencies the loader never lets through:
// it must stay inside every array, keep its numbers in range and keep moving.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "replay/replay.h"
#include "tests/support/replay_fixture.h"

namespace {

using namespace replaytest;

constexpr uint8_t UNTOUCHED = 0xAA;  // an update-flag value no tick ever leaves behind

// Sets every channel's update flags to UNTOUCHED, so a later check shows whether any tick
// processed that channel.
void MarkChannels(Player* player) {
    for (Channel& c : player->channels) c.updateFlags = UNTOUCHED;
}

TEST(ReplayBounds, RestartOutsideTheSongContinuesAtOrderZero) {
    // Each pair holds a restart position and the order expected after the song's two orders end.
    // 5, −3 and 2 lie outside orders 0..1 and fall back to 0, while 1 is honoured.
    const int16_t restarts[][2] = {{5, 0}, {-3, 0}, {2, 0}, {1, 1}};
    for (const auto& r : restarts) {
        auto song = MakeMemorySong(1, {1, 1}, {0, 1});
        song->module.restartPosition = r[0];
        song->module.defaultSpeed = 1;
        Start(song->player.get());
        EXPECT_EQ(Trace(song->player.get(), 3),
                  (std::vector<TickPosition>{{0, 0, true}, {1, 0, true}, {r[1], 0, true}}))
            << r[0];
    }
}

TEST(ReplayBounds, OrderNamingAMissingPatternIsSkippedSilently) {
    // One pattern of 2 rows; order 1 names pattern 7, which the song does not have.
    auto song = MakeMemorySong(2, {2}, {0, 7, 0});
    song->module.defaultSpeed = 2;
    Start(song->player.get());
    EXPECT_EQ(Trace(song->player.get(), 4), (std::vector<TickPosition>{{0, 0, true}, {0, 0, false}, {0, 1, true},
                                                                  {0, 1, false}}));
    MarkChannels(song->player.get());
    // Order 1 still passes through the trace for the two ticks of a row, yet no channel is
    // processed.
    EXPECT_EQ(Trace(song->player.get(), 2), (std::vector<TickPosition>{{1, 0, true}, {1, 0, false}}));
    EXPECT_EQ(song->player->channels[0].updateFlags, UNTOUCHED);
    EXPECT_EQ(Trace(song->player.get(), 1), (std::vector<TickPosition>{{2, 0, true}}));
    EXPECT_NE(song->player->channels[0].updateFlags, UNTOUCHED);  // order 2 is played again
    MarkChannels(song->player.get());
    // With the pattern array itself null, no tick processes a channel.
    song->module.patterns = nullptr;  // no pattern at all
    RunTicks(song->player.get(), 40);
    EXPECT_EQ(song->player->channels[0].updateFlags, UNTOUCHED);
}

TEST(ReplayBounds, EmptySongAndEmptyPatternsKeepMoving) {
    // Four channels with no patterns and no orders: 100 ticks leave the order at 0 and channel 0
    // untouched.
    auto empty = MakeMemorySong(4, {}, {});
    Start(empty->player.get());
    MarkChannels(empty->player.get());
    RunTicks(empty->player.get(), 100);
    EXPECT_EQ(empty->player->channels[0].updateFlags, UNTOUCHED);
    EXPECT_EQ(empty->module.order, 0);

    // A pattern without cells, and one of no rows.
    auto song = MakeMemorySong(1, {3, 0, 2}, {0, 1, 2});
    // Pattern 0 keeps 3 rows but has no cells, and pattern 1 has 0 rows. The trace walks 3 rows of
    // order 0, spends one tick on order 1 and reaches order 2, whose cells do reach the channels.
    song->patterns[0].cells = nullptr;
    song->module.defaultSpeed = 1;
    Start(song->player.get());
    MarkChannels(song->player.get());
    EXPECT_EQ(Trace(song->player.get(), 5), (std::vector<TickPosition>{{0, 0, true}, {0, 1, true}, {0, 2, true},
                                                                  {1, 0, true}, {2, 0, true}}));
    EXPECT_NE(song->player->channels[0].updateFlags, UNTOUCHED);
}

TEST(ReplayBounds, AtMost32ChannelsArePlayed) {
    auto song = MakeMemorySong(40, {2}, {0});
    song->module.defaultSpeed = 1;
    // Cell 31 is the last played channel; cells 33 and 39 carry speed and global-volume effects
    // that must not act, since only MAX_CHANNELS channels play.
    song->Cell(0, 0, 31) = {0, 0, 0, 8, 77};
    song->Cell(0, 0, 33) = {0, 0, 0, 15, 5};
    song->Cell(0, 0, 39) = {0, 0, 0, 16, 0};
    song->Cell(0, 1, 0) = {0, 0, 0, 8, 99};  // the second row begins 40 cells on
    Start(song->player.get());
    RunTicks(song->player.get(), 1);
    EXPECT_EQ(song->player->channels[31].pan, 77);
    EXPECT_EQ(song->module.speed, 1);
    EXPECT_EQ(song->module.globalVolume, 64);
    EXPECT_EQ(song->player->channels[0].pan, 0);
    RunTicks(song->player.get(), 1);
    // The second row begins 40 cells on, so the row stride is the song's full channel count, not
    // the number played.
    EXPECT_EQ(song->player->channels[0].pan, 99);

    // A zero or negative channel count processes no channel.
    for (int16_t count : {int16_t{0}, int16_t{-5}}) {
        song->module.channelCount = count;
        Start(song->player.get());
        MarkChannels(song->player.get());
        RunTicks(song->player.get(), 20);
        EXPECT_EQ(song->player->channels[0].updateFlags, UNTOUCHED);
    }
}

TEST(ReplayBounds, NotesOutsideTheMapAreNoNotes) {
    // Each of these stored notes lies past the note map. The cell must keep the previous note 9
    // (stored 10, less one), its period and its voice, with no key-off or trigger.
    for (uint8_t note : {uint8_t{97}, uint8_t{98}, uint8_t{120}, uint8_t{200}, uint8_t{254}}) {
        auto song = MakeMemorySong(1, {2}, {0});
        AddMemoryInstrument(*song);
        song->module.defaultSpeed = 1;
        song->Cell(0, 0, 0) = {10, 1, 0, 0, 0};
        song->Cell(0, 1, 0) = {note, 0, 0, 0, 0};
        Start(song->player.get());
        RunTicks(song->player.get(), 1);
        const int32_t period = song->player->channels[0].period;
        Voice* voice = song->player->channels[0].voice;
        RunTicks(song->player.get(), 1);
        EXPECT_EQ(song->player->channels[0].note, 9) << int(note);
        EXPECT_EQ(song->player->channels[0].period, period);
        EXPECT_EQ(song->player->channels[0].voice, voice);  // no new note started
        EXPECT_EQ(song->player->channels[0].keyOff, 0);
        EXPECT_EQ(song->player->channels[0].updateFlags & UPDATE_TRIGGER, 0);
    }
}

TEST(ReplayBounds, MissingInstrumentsAndSamplesFallBackOnThePlaceholders) {
    auto song = MakeMemorySong(4, {1}, {0});
    const int instrument = AddMemoryInstrument(*song);
    Instrument& record = song->instruments[static_cast<size_t>(instrument)];
    // A cell's note n reads map slot n − 1: note 21 reads 200, past the slots, and note 22 reads
    // slot 5, now null.
    record.noteSampleMap[20] = 200;   // past the 16 slots
    record.noteSampleMap[21] = 5;     // a slot left null
    record.samples[5] = nullptr;
    song->Cell(0, 0, 0) = {21, 1, 0, 0, 0};
    song->Cell(0, 0, 1) = {22, 1, 0, 0, 0};
    song->Cell(0, 0, 2) = {10, 200, 0, 0, 0};  // beyond the instrument count
    song->Cell(0, 0, 3) = {10, 1, 0, 0, 0};
    Start(song->player.get());
    RunTicks(song->player.get(), 1);
    // The three bad cells all fall back on the shared emptySample and volume 0, while channel 3
    // plays the instrument's first sample.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(song->player->channels[k].voice->sample, &emptySample) << k;
        EXPECT_EQ(song->player->channels[k].volume, 0) << k;
    }
    EXPECT_EQ(song->player->channels[3].voice->sample, song->samples[0].get());

    // A nonzero instrument count with a null record array also falls back.
    song->module.instruments = nullptr;  // a count without records
    Start(song->player.get());
    RunTicks(song->player.get(), 1);
    EXPECT_EQ(song->player->channels[3].voice->sample, &emptySample);
}

TEST(ReplayBounds, MalformedEnvelopesStayInRange) {
    auto song = MakeMemorySong(2, {4}, {0});
    AddMemoryInstrument(*song);
    Instrument& instrument = song->instruments[0];
    for (int i = 0; i < ENVELOPE_SLOTS; ++i) {
        // Each point's first member drops back every third point (60000 − i), and its second grows
        // by 5000 a point, far past 64; pan points hold 65535.
        instrument.volumeEnvelope[i] = {static_cast<uint16_t>(i % 3 == 0 ? 60000 - i : i), static_cast<uint16_t>(i * 5000)};
        instrument.panEnvelope[i] = {static_cast<uint16_t>(100 - i * 7), 65535};
    }
    // Point counts of 255 and 20, a volume loop ending before it starts and a sustain point of 200
    // must still leave both envelope values in 0..64 for 3000 ticks.
    instrument.volumePointCount = 255;
    instrument.panPointCount = 20;
    instrument.volumeLoopStart = 90;
    instrument.volumeLoopEnd = 3;
    instrument.panLoopStart = 2;
    instrument.panLoopEnd = 11;
    instrument.volumeSustainPoint = 200;
    instrument.volumeEnvelopeFlags = 7;
    instrument.panEnvelopeFlags = 5;
    song->Cell(0, 0, 0) = {10, 1, 0, 0, 0};
    song->Cell(0, 0, 1) = {10, 1, 0, 0, 0};
    Start(song->player.get());
    for (int t = 0; t < 3000; ++t) {
        SequencerTick(song->player.get());
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(song->player->channels[k].volEnvValue >= 0 && song->player->channels[k].volEnvValue <= 64) << t;
            ASSERT_TRUE(song->player->channels[k].panEnvValue >= 0 && song->player->channels[k].panEnvValue <= 64) << t;
        }
    }
}

// Random songs built in memory, every byte drawn at will: the engine stays in its arrays (the sanitizer
// build checks that) and keeps every voice within its documented ranges.
TEST(ReplayBounds, RandomSongsKeepVoicesInRange) {
    // Twelve fixed seeds draw the same songs on each run, and the voice checks print the seed that
    // failed.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        auto byte = [&random] { return static_cast<uint8_t>(random() & 0xFF); };
        // 1 to 36 channels, so some songs have more than MAX_CHANNELS.
        const int channelCount = 1 + static_cast<int>(random() % 36);
        std::vector<int> rows;
        // Up to 19 rows a pattern, including 0; orders name patterns 0 to 4, of which 3 and 4 do
        // not exist.
        for (int p = 0; p < 3; ++p) rows.push_back(static_cast<int>(random() % 20));
        std::vector<uint8_t> orders;
        const int orderCount = 1 + static_cast<int>(random() % 6);
        for (int o = 0; o < orderCount; ++o) orders.push_back(byte() % 5);
        auto song = MakeMemorySong(channelCount, rows, orders);
        Module& m = song->module;
        m.restartPosition = static_cast<int16_t>(random());
        m.flags = static_cast<uint16_t>(random());
        // Speeds from −4 to 35, so zero and negative speeds occur.
        m.defaultSpeed = static_cast<int16_t>(static_cast<int>(random() % 40) - 4);
        m.defaultBpm = static_cast<int16_t>(random());
        for (int i = 0; i < 3; ++i) {
            AddMemoryInstrument(*song);
            Instrument& in = song->instruments.back();
            Sample& sample = *song->samples.back();
            sample.defaultVolume = byte();
            sample.defaultPan = static_cast<int32_t>(random());
            sample.finetune = static_cast<int8_t>(byte());
            sample.relativeNote = static_cast<int8_t>(byte());
            // Map entries 0 to 19, some past the 16 sample slots.
            for (uint8_t& slot : in.noteSampleMap) slot = byte() % 20;
            for (int p = 0; p < ENVELOPE_SLOTS; ++p) {
                in.volumeEnvelope[p] = {static_cast<uint16_t>(random()), static_cast<uint16_t>(random())};
                in.panEnvelope[p] = {static_cast<uint16_t>(random() % 64), static_cast<uint16_t>(random() % 80)};
            }
            in.volumePointCount = byte();
            in.panPointCount = byte() % 14;
            in.volumeSustainPoint = byte() % 14;
            in.volumeLoopStart = byte() % 14;
            in.volumeLoopEnd = byte() % 14;
            in.panSustainPoint = byte();
            in.panLoopStart = byte() % 14;
            in.panLoopEnd = byte() % 14;
            in.volumeEnvelopeFlags = byte();
            in.panEnvelopeFlags = byte();
            in.autoVibratoType = byte() % 6;
            in.autoVibratoSweep = byte();
            in.autoVibratoDepth = byte();
            in.autoVibratoRate = byte();
            in.fadeout = static_cast<uint16_t>(random());
        }
        for (auto& cells : song->cells) {
            for (NoteCell& cell : cells) {
                // Cell fields are note, instrument, volume column, effect and parameter:
                // instruments 0 to 5 against three defined, and effects 0 to 23.
                cell = {byte(), static_cast<uint8_t>(byte() % 6), byte(), static_cast<uint8_t>(byte() % 24), byte()};
                // Effect 15 below 32 sets the speed; mapping 0..31 onto 1..8 (0 gives 1, 31 gives
                // 8) avoids speed 0 and very long rows.
                if (cell.effect == 15 && cell.param < 32) cell.param = 1 + cell.param % 8;  // keep songs moving
            }
        }
        Start(song->player.get());
        // Only the first MAX_CHANNELS channels are played and checked.
        const int played = channelCount < MAX_CHANNELS ? channelCount : MAX_CHANNELS;
        for (int t = 0; t < 4000; ++t) {
            SequencerTick(song->player.get());
            ASSERT_GE(m.samplesPerTick, 1);
            for (int k = 0; k < played; ++k) {
                const Channel& c = song->player->channels[k];
                // Channel k may only point at voice k or its twin k + MAX_CHANNELS.
                ASSERT_TRUE(c.voice == &song->player->voices[k] || c.voice == &song->player->voices[k + MAX_CHANNELS]) << seed;
                ASSERT_TRUE(c.volEnvValue >= 0 && c.volEnvValue <= 64);
                ASSERT_TRUE(c.fadeoutVolume >= 0 && c.fadeoutVolume <= 65536);
            }
            for (int v = 0; v < MIXED_VOICES; ++v) {
                const Voice& voice = song->player->voices[v];
                ASSERT_TRUE(voice.volume >= 0 && voice.volume <= 127) << seed << " voice " << v;
                ASSERT_TRUE(voice.pan >= 0 && voice.pan <= 255);
                ASSERT_TRUE(voice.leftVolume >= 0 && voice.leftVolume <= 127);
                ASSERT_TRUE(voice.rightVolume >= 0 && voice.rightVolume <= 127);
                // A voice must keep a nonzero step, in its integer or its fraction part.
                ASSERT_TRUE(voice.speedInteger > 0 || voice.speedFraction > 0);
                // Voices stay in their slots: voice v keeps index v.
                ASSERT_EQ(voice.index, v);
            }
        }
    }
}

}  // namespace
