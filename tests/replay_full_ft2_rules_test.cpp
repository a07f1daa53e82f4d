// Rules of the original tracker that the full effect set plays as it does: the square-root pan law,
// finetune in sixteenths of a semitone, the arpeggio beyond speed 16, notes that start no sound, the
// ping-pong turn and Lxx past an envelope's last point. Each song plays the rule in channel 0 and spells
// its result out in channel 1 with commands whose meaning is not in doubt; rendered alone, the two
// channels must give the same frames. The small files of ../shared/ft2-cases are checked at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mixer/render.h"
#include "replay/replay.h"
#include "tests/support/corpus.h"
#include "tests/support/replay_fixture.h"
#include "tools/support/byte_stream.h"

namespace {

using namespace replaytest;

constexpr uint8_t C4 = NOTE_C4;
constexpr uint8_t B3 = NOTE_C4 - 1;
constexpr uint8_t G4 = NOTE_C4 + 7;
constexpr uint8_t VOL = 0x10;  // volume column: set volume 0
constexpr uint8_t SET_PAN = 0x08;
constexpr uint8_t ARPEGGIO = 0x00;
constexpr uint8_t ENVELOPE_POSITION = 0x15;  // Lxx
constexpr uint8_t COLUMN_PORTA_FASTEST = 0xFF;  // volume-column tone portamento, 960 period units a tick
constexpr int32_t BLOCK_FRAMES = 1024;

using Frames = std::vector<int16_t>;  // interleaved stereo, left first

Frames Render(Module* module, EffectSet effects, int32_t frames, uint32_t mutedChannels) {
    PlayerPtr player = MakePlayer(module);
    player->effects = effects;
    player->mutedChannels = mutedChannels;
    Start(player.get());
    Frames out(static_cast<size_t>(frames) * FRAME_FLOATS);
    std::vector<float> block(static_cast<size_t>(BLOCK_FRAMES) * FRAME_FLOATS);
    for (int32_t done = 0; done < frames;) {
        const int32_t want = std::min(BLOCK_FRAMES, frames - done);
        const int32_t got = RenderFrames(player.get(), block.data(), want);
        ConvertToInt16(out.data() + static_cast<size_t>(done) * FRAME_FLOATS, block.data(), got);
        done += got;
        if (got < want) break;
    }
    return out;
}

// What one channel of the song sounds like with every other channel muted.
Frames Alone(const xmw::ModuleSpec& spec, int channel, int32_t frames, EffectSet effects = EFFECTS_FULL) {
    ModulePtr module = Load(spec);
    EXPECT_NE(module, nullptr);
    if (module == nullptr) return {};
    return Render(module.get(), effects, frames, ~(1u << channel));
}

// The largest difference between two renders, frame value by frame value.
int32_t LargestDifference(const Frames& a, const Frames& b) {
    int32_t largest = a.size() == b.size() ? 0 : INT32_MAX;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

int32_t Peak(const Frames& frames, int side = -1) {
    int32_t peak = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (side < 0 || static_cast<int>(i % FRAME_FLOATS) == side) peak = std::max(peak, std::abs(int32_t{frames[i]}));
    }
    return peak;
}

Frames Side(const Frames& frames, int side) {
    Frames out;
    for (size_t i = static_cast<size_t>(side); i < frames.size(); i += FRAME_FLOATS) out.push_back(frames[i]);
    return out;
}

xmw::ModuleSpec TwoChannelSong(int rows = 8) {
    xmw::ModuleSpec spec = Song(2, {rows}, {0});
    spec.speed = 4;
    return spec;
}

xmw::Cell& At(xmw::ModuleSpec& spec, int row, int channel) { return CellAt(spec, 0, row, channel); }

// A looped sample of the given frames, every note mapped to it.
xmw::InstrumentSpec LoopedInstrument(std::vector<int16_t> frames, xmw::LoopType loop = xmw::FORWARD_LOOP) {
    xmw::InstrumentSpec instrument = ToneInstrument();
    xmw::SampleSpec& sample = instrument.samples[0];
    sample.loopLength = static_cast<uint32_t>(frames.size());
    sample.frames = std::move(frames);
    sample.loop = loop;
    return instrument;
}

// The voice gains of the full set: sqrt((256 - pan) / 256) on the left, sqrt(pan / 256) on the right,
// of a voice volume 0..127.
TEST(FullFt2Rules, VoiceGainsFollowTheSquareRootPanLaw) {
    const int pans[] = {0, 1, 64, 128, 192, 255};
    for (const int pan : pans) {
        xmw::ModuleSpec spec = TwoChannelSong();
        spec.instruments.push_back(ToneInstrument());
        At(spec, 0, 0) = {C4, 1, 0, SET_PAN, static_cast<uint8_t>(pan)};
        ModulePtr module = Load(spec);
        ASSERT_NE(module, nullptr);
        PlayerPtr player = MakePlayer(module.get());
        player->effects = EFFECTS_FULL;
        Start(player.get());
        RunTicks(player.get(), 1);
        const Voice& voice = *player->channels[0].voice;
        ASSERT_EQ(voice.volume, 127) << pan;
        EXPECT_EQ(voice.leftVolume, std::lround(127 * std::sqrt((256 - pan) / 256.0))) << "pan " << pan;
        EXPECT_EQ(voice.rightVolume, std::lround(127 * std::sqrt(pan / 256.0))) << "pan " << pan;
    }
}

// A centred note of volume 62 sounds on each side as loud as a hard-left note of volume 44: 62 / sqrt 2.
// The classic set keeps its linear law, where the centred note is 3 dB quieter.
TEST(FullFt2Rules, CentredNoteIsAsLoudOnEachSideAsAHardLeftNoteTimesAHalfRootTwo) {
    xmw::ModuleSpec spec = TwoChannelSong();
    spec.instruments.push_back(ToneInstrument());
    At(spec, 0, 0) = {C4, 1, VOL + 62, SET_PAN, 0x80};
    At(spec, 0, 1) = {C4, 1, VOL + 44, SET_PAN, 0x00};
    constexpr int32_t frames = 4000;
    const Frames centred = Alone(spec, 0, frames);
    const Frames left = Alone(spec, 1, frames);
    EXPECT_GT(Peak(centred), 0);
    EXPECT_EQ(LargestDifference(Side(centred, 0), Side(left, 0)), 0);
    EXPECT_EQ(LargestDifference(Side(centred, 0), Side(centred, 1)), 0);
    EXPECT_EQ(Peak(left, 1), 0);
    const Frames classicCentred = Alone(spec, 0, frames, EFFECTS_CLASSIC);
    const Frames classicLeft = Alone(spec, 1, frames, EFFECTS_CLASSIC);
    EXPECT_GT(LargestDifference(Side(classicCentred, 0), Side(classicLeft, 0)), 0);
}

// Finetune sounds in sixteenths of a semitone whichever tracker saved the file: 0 and 7 are one pitch,
// and so are -64 and -57, while 0 and 8 are not.
TEST(FullFt2Rules, FinetuneSoundsInSixteenthsOfASemitoneForEveryTracker) {
    struct Pair {
        int8_t a, b;
        bool alike;
    };
    const Pair pairs[] = {{0, 7, true}, {-64, -57, true}, {16, 23, true}, {-1, -8, true}, {0, 8, false}};
    const char* trackers[] = {"FastTracker v2.00", "Fasttracker II clone", "OpenMPT 1.31.00.00",
                              "MilkyTracker 1.03.00"};
    for (const char* tracker : trackers) {
        for (const Pair& pair : pairs) {
            xmw::ModuleSpec spec = TwoChannelSong();
            spec.tracker = tracker;
            spec.instruments.push_back(ToneInstrument(64, 128, 0, pair.a));
            spec.instruments.push_back(ToneInstrument(64, 128, 0, pair.b));
            At(spec, 0, 0) = {C4, 1, 0, 0, 0};
            At(spec, 0, 1) = {C4, 2, 0, 0, 0};
            constexpr int32_t frames = 20000;
            const int32_t difference = LargestDifference(Alone(spec, 0, frames), Alone(spec, 1, frames));
            EXPECT_EQ(difference == 0, pair.alike)
                << tracker << ": finetune " << int{pair.a} << " and " << int{pair.b} << " differ by " << difference;
        }
    }
}

// At speed 29 the arpeggio's lookup runs past its 16 ticks into bytes that name the low nibble's step on
// the row's ticks 1 to 12. Channel 1 reaches G-4 on tick 1 by the fastest tone portamento and stays
// there; a volume envelope silences both from tick 12 on, where the arpeggio moves again.
TEST(FullFt2Rules, ArpeggioAboveSpeedSixteenReadsOnPastItsTable) {
    xmw::ModuleSpec spec = TwoChannelSong(4);
    spec.speed = 29;
    xmw::InstrumentSpec instrument = ToneInstrument();
    // Row 1 begins on the note's tick 29: loud through its tick 11 (40), silent from its tick 12.
    instrument.volumeEnvelope.points = {{0, 64}, {40, 64}, {41, 0}};
    instrument.volumeEnvelope.flags = 1;
    spec.instruments.push_back(instrument);
    At(spec, 0, 0) = {C4, 1, 0, 0, 0};
    At(spec, 0, 1) = {C4, 1, 0, 0, 0};
    At(spec, 1, 0) = {0, 0, 0, ARPEGGIO, 0x47};
    At(spec, 1, 1) = {G4, 0, COLUMN_PORTA_FASTEST, 0, 0};
    constexpr int32_t frames = 45000;  // two rows of 29 ticks at 125 BPM
    const Frames arpeggio = Alone(spec, 0, frames);
    EXPECT_GT(Peak(arpeggio), 0);
    EXPECT_EQ(LargestDifference(arpeggio, Alone(spec, 1, frames)), 0);
}

// A note on a channel that has never had an instrument number plays no instrument; an instrument number
// alone then restores that nothing's defaults (volume 0, centre pan), and only the next note plays the
// instrument. Channel 1 plays that note with its volume and pan spelled out.
TEST(FullFt2Rules, NoteBeforeAnyInstrumentNumberStartsNothing) {
    xmw::ModuleSpec spec = TwoChannelSong();
    spec.instruments.push_back(ToneInstrument(64, 0x20));
    At(spec, 0, 0) = {C4, 0, 0, 0, 0};
    At(spec, 1, 0) = {0, 1, 0, 0, 0};
    At(spec, 2, 0) = {C4, 0, VOL + 40, 0, 0};
    At(spec, 2, 1) = {C4, 1, VOL + 40, SET_PAN, 0x80};
    constexpr int32_t frames = 8000;  // rows 0 to 2 and some of 3
    const Frames rule = Alone(spec, 0, frames);
    EXPECT_GT(Peak(rule), 0);
    EXPECT_EQ(LargestDifference(rule, Alone(spec, 1, frames)), 0);
}

// A note that the relative note takes to 0 starts its sample without a period: on a channel that never
// had one the voice stands on its first frame, so it sounds like a sample of that frame alone.
TEST(FullFt2Rules, NoteThatTheRelativeNoteTakesToZeroStandsOnItsFirstFrame) {
    xmw::ModuleSpec spec = TwoChannelSong();
    std::vector<int16_t> ramp;
    for (int i = 0; i < 32; ++i) ramp.push_back(static_cast<int16_t>(90 - 6 * i));
    xmw::InstrumentSpec low = LoopedInstrument(ramp);
    low.samples[0].relativeNote = -48;
    spec.instruments.push_back(low);
    spec.instruments.push_back(LoopedInstrument(std::vector<int16_t>(32, 90)));
    At(spec, 0, 0) = {B3, 1, 0, 0, 0};
    At(spec, 0, 1) = {C4, 2, 0, 0, 0};
    constexpr int32_t frames = 8000;
    const Frames rule = Alone(spec, 0, frames);
    EXPECT_GT(Peak(rule), 0);
    EXPECT_EQ(LargestDifference(rule, Alone(spec, 1, frames)), 0);
}

// The ping-pong turn: the mixer mirrors the position at the loop end, reading the guard frame there, so
// the loop sounds like a forward loop over its frames, the end frame twice more, then back down to the
// second frame. A loop unrolled with each end frame twice is one frame ahead on the way back.
TEST(FullFt2Rules, PingPongLoopHoldsItsEndFrameAndNotItsStartFrame) {
    std::vector<int16_t> up;
    for (int i = 0; i < 32; ++i) up.push_back(static_cast<int16_t>(4 * i - 60));
    std::vector<int16_t> mirrored = up;
    mirrored.push_back(up.back());
    for (int i = 31; i >= 1; --i) mirrored.push_back(up[static_cast<size_t>(i)]);
    std::vector<int16_t> unrolled = up;
    for (int i = 31; i >= 0; --i) unrolled.push_back(up[static_cast<size_t>(i)]);
    xmw::ModuleSpec spec = TwoChannelSong();
    spec.instruments.push_back(LoopedInstrument(up, xmw::PINGPONG_LOOP));
    spec.instruments.push_back(LoopedInstrument(mirrored));
    spec.instruments.push_back(LoopedInstrument(unrolled));
    At(spec, 0, 0) = {C4, 1, 0, 0, 0};
    At(spec, 0, 1) = {C4, 2, 0, 0, 0};
    constexpr int32_t frames = 8000;
    const Frames pingPong = Alone(spec, 0, frames);
    EXPECT_GT(Peak(pingPong), 0);
    // The positions of the way back are mirrored to the last of 32 fraction bits: a frame may round apart.
    EXPECT_LE(LargestDifference(pingPong, Alone(spec, 1, frames)), 1);
    At(spec, 0, 1) = {C4, 3, 0, 0, 0};
    EXPECT_GT(LargestDifference(pingPong, Alone(spec, 1, frames)), 100);
}

// Lxx past the last point of a volume envelope whose loop ends there: the counter has passed every
// point, so the loop is never taken and the last value holds, as without a loop.
TEST(FullFt2Rules, EnvelopePositionPastTheLastPointLeavesTheLoop) {
    xmw::ModuleSpec spec = TwoChannelSong();
    xmw::InstrumentSpec looped = ToneInstrument();
    looped.volumeEnvelope.points = {{0, 64}, {10, 16}};
    looped.volumeEnvelope.loopStart = 0;
    looped.volumeEnvelope.loopEnd = 1;
    looped.volumeEnvelope.flags = 1 | 4;
    xmw::InstrumentSpec plain = looped;
    plain.volumeEnvelope.flags = 1;
    spec.instruments.push_back(looped);
    spec.instruments.push_back(plain);
    At(spec, 0, 0) = {C4, 1, 0, ENVELOPE_POSITION, 20};
    At(spec, 0, 1) = {C4, 2, 0, ENVELOPE_POSITION, 20};
    constexpr int32_t frames = 20000;  // about 23 ticks
    const Frames rule = Alone(spec, 0, frames);
    EXPECT_GT(Peak(rule), 0);
    EXPECT_EQ(LargestDifference(rule, Alone(spec, 1, frames)), 0);
}

// The small files of ../shared/ft2-cases, each as its README row says the original tracker plays it.

// XMSOLO_FT2_CASES_DIR when set, otherwise the folder beside the corpus (../shared/ft2-cases).
std::string Ft2CasesDir() {
    const char* configured = std::getenv("XMSOLO_FT2_CASES_DIR");
    if (configured != nullptr && *configured != '\0') return configured;
    return xmt::CorpusDir() + "/../ft2-cases";
}

Frames RenderCase(const std::string& name, int32_t frames) {
    std::ifstream in(Ft2CasesDir() + "/" + name, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ModulePtr module(LoadModuleFromBytes(bytes));
    EXPECT_NE(module, nullptr) << name;
    if (module == nullptr) return {};
    return Render(module.get(), EFFECTS_FULL, frames, 0);
}

ModulePtr LoadCase(const std::string& name) {
    std::ifstream in(Ft2CasesDir() + "/" + name, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ModulePtr(LoadModuleFromBytes(bytes));
}

// Output frames per waveform period of a voice: its loop length over its speed.
int32_t FramesPerPeriod(const Voice& voice) {
    const double speed = static_cast<double>(VoiceSpeed(voice)) / 4294967296.0;
    return static_cast<int32_t>(std::lround(voice.sample->loopLength / speed));
}

TEST(FullFt2Cases, EachFileBehavesAsTheOriginalTrackerPlaysIt) {
    if (!std::filesystem::is_directory(Ft2CasesDir())) GTEST_SKIP() << "no FT2 case files at " << Ft2CasesDir();
    constexpr int32_t frames = 20000;
    {
        // Speed 29: frames per period (at 48000 Hz) on ticks 1-15 are 981 x 12, then 1470 x 2, then 981.
        constexpr int32_t rate = 48000;
        ModulePtr module = LoadCase("arp-speed29.xm");
        ASSERT_NE(module, nullptr);
        PlayerPtr player = MakePlayer(module.get(), rate);
        player->effects = EFFECTS_FULL;
        Start(player.get());
        RunTicks(player.get(), 1);
        std::vector<int32_t> periods;
        for (int tick = 1; tick <= 15; ++tick) {
            RunTicks(player.get(), 1);
            periods.push_back(FramesPerPeriod(*player->channels[0].voice));
        }
        // A waveform period is a fraction of a frame longer or shorter than the row's count says.
        std::vector<int32_t> expected(12, 981);
        expected.insert(expected.end(), {1470, 1470, 981});
        for (size_t tick = 0; tick < expected.size(); ++tick) {
            EXPECT_NEAR(periods[tick], expected[tick], 1) << "arp-speed29.xm, tick " << tick + 1;
        }
    }
    const char* pairs[][2] = {{"fine0.xm", "fine7.xm"}, {"fine-64.xm", "fine-57.xm"}};
    for (const auto& pair : pairs) {
        const Frames a = RenderCase(pair[0], frames);
        EXPECT_GT(Peak(a), 0) << pair[0];
        EXPECT_EQ(LargestDifference(a, RenderCase(pair[1], frames)), 0) << pair[0] << " and " << pair[1];
    }
    {
        // Note 0 starts its sample without a period: no waveform, only the first frame's level once the
        // start's volume ramp is over.
        const Frames held = RenderCase("note-rel-zero.xm", frames);
        constexpr size_t afterRamp = 2 * 1024;
        ASSERT_GT(held.size(), afterRamp);
        const Frames rest(held.begin() + afterRamp, held.end());
        EXPECT_EQ(std::count(rest.begin(), rest.end(), rest.front()), static_cast<ptrdiff_t>(rest.size()))
            << "note-rel-zero.xm plays a waveform";
    }
    EXPECT_EQ(Peak(RenderCase("ins-after-bare-note.xm", frames)), 0) << "ins-after-bare-note.xm sounds";
    {
        // The original's ping-pong turn holds the end frame one frame longer than the unrolled loop does,
        // and the start frame one shorter: one frame out of step on every way back (see the rule's test
        // above for the loop it does sound like).
        const Frames pingPong = RenderCase("pingpong.xm", frames);
        const Frames unrolled = RenderCase("pingpong-unrolled.xm", frames);
        EXPECT_GT(Peak(pingPong), 0);
        EXPECT_GT(LargestDifference(pingPong, unrolled), 0) << "pingpong.xm plays the unrolled loop";
    }
    {
        // Vibrato continued by 400 keeps the last tick's offset on the next row's first tick.
        ModulePtr module = LoadCase("vib-tick0.xm");
        ASSERT_NE(module, nullptr);
        PlayerPtr player = MakePlayer(module.get());
        player->effects = EFFECTS_FULL;
        Start(player.get());
        RunTicks(player.get(), module->speed);
        const Channel& channel = player->channels[0];
        const int32_t lastOffset = channel.fx.outPeriod - channel.period;
        RunTicks(player.get(), 1);
        EXPECT_NE(lastOffset, 0);
        EXPECT_EQ(channel.fx.outPeriod - channel.period, lastOffset) << "vib-tick0.xm";
    }
}

}  // namespace
