// Carries a channel's changes of the tick over to its voice: note start, volume, pan and speed.
#include <cstdint>

#include "mixer/voice.h"
#include "replay/build_profile.h"
#include "replay/internal.h"
#include "replay/pitch_tables.h"
#include "replay/replay.h"

constexpr int32_t MIN_FREQUENCY = 100;

// XM panning runs from 0 = far left to 255 = far right, and the left gain feeds the first float of a frame.
// The classic set shares the volume out linearly.
static void SetLinearGains(Voice* voice) {
    voice->leftVolume = voice->volume * (255 - voice->pan) / 255;
    voice->rightVolume = voice->volume * voice->pan / 255;
}

// The full set's square-root pan law, as the original tracker tabulates it: the gain of x / 256 of the
// way to a side is sqrt(x / 256) in 16.16, x = 0 .. 256. A centred voice is 3 dB louder on each side than
// under the linear law; pan 0 is hard left, while pan 255 still leaves 1/16 of the volume on the left.
constexpr int32_t PAN_STEPS = 256;
constexpr int32_t PAN_GAIN_SHIFT = 16;

// sqrt(n) rounded to the nearest integer, in integers only (digit by digit), so that the table is the
// same everywhere.
constexpr uint64_t RoundedSquareRoot(uint64_t n) {
    uint64_t root = 0;
    uint64_t rest = n;
    for (uint64_t bit = uint64_t{1} << 62; bit != 0; bit >>= 2) {
        if (rest >= root + bit) {
            rest -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
    }
    // rest = n - root^2; the root rounds up when n lies beyond (root + 1/2)^2 = root^2 + root + 1/4.
    return rest > root ? root + 1 : root;
}

struct PanGainTable {
    uint32_t gain[PAN_STEPS + 1];
};

constexpr PanGainTable MakePanGains() {
    // 65536 * sqrt(x / 256) = sqrt(x * 2^24).
    PanGainTable table{};
    for (int32_t x = 0; x <= PAN_STEPS; ++x) {
        table.gain[x] = static_cast<uint32_t>(RoundedSquareRoot(static_cast<uint64_t>(x) << 24));
    }
    return table;
}

constexpr PanGainTable PAN_GAINS = MakePanGains();
static_assert(PAN_GAINS.gain[1] == 4096 && PAN_GAINS.gain[2] == 5793 && PAN_GAINS.gain[128] == 46341 &&
              PAN_GAINS.gain[PAN_STEPS] == 1u << PAN_GAIN_SHIFT);

// The voice's volume times a gain, rounded to the nearest step of the mixer's 0..127 volumes.
static int32_t ScaledVolume(int32_t volume, uint32_t gain) {
    const uint32_t half = 1u << (PAN_GAIN_SHIFT - 1);
    return static_cast<int32_t>((static_cast<uint32_t>(volume) * gain + half) >> PAN_GAIN_SHIFT);
}

static void SetSquareRootGains(Voice* voice) {
    const int32_t pan = ClampInt(voice->pan, 0, PAN_STEPS - 1);
    voice->leftVolume = ScaledVolume(voice->volume, PAN_GAINS.gain[PAN_STEPS - pan]);
    voice->rightVolume = ScaledVolume(voice->volume, PAN_GAINS.gain[pan]);
}

// The pan law of each effect set.
using GainRule = void (*)(Voice* voice);
static constexpr GainRule GAIN_RULES[] = {SetLinearGains, SetSquareRootGains};

// Moves the sounding note to the twin voice so that it can fade out while the new note fades in.
static Voice* HandOverToTwin(Voice* voices, Voice* voice) {
    // The slot number comes from the voice's place in the table, which is what its index records.
    const int32_t i = static_cast<int32_t>(voice - voices);
    const int32_t j = i < MAX_CHANNELS ? i + MAX_CHANNELS : i - MAX_CHANNELS;
    voices[j] = voices[i];
    voices[j].index = j;
    voices[i].volume = 0;
    voices[i].leftVolume = 0;
    voices[i].rightVolume = 0;
    return &voices[j];
}

static void StartNote(Voice* voice, Sample* sample) {
    voice->sample = sample;
    voice->position = 0;
    voice->positionFraction = 0;
    voice->direction = DIRECTION_FORWARD;
    voice->rampLeftCurrent = 0;
    voice->rampRightCurrent = 0;
    voice->rampFramesLeft = 0;
}

static int32_t VoiceVolume(const Channel* channel, const Module* module) {
    const float s1 = static_cast<float>(channel->volume * channel->volEnvValue);
    const float s2 = static_cast<float>(channel->fadeoutVolume) * s1;
    const double s3 = module->globalVolume * static_cast<double>(s2) * (255.0 / 34359738368.0);
    return ClampInt(static_cast<int32_t>(s3), 0, 127);
}

// The memos below trade a few hundred bytes of code for speed; the classic player's size build works
// every value out instead (the same bits either way).
// VoiceVolume, copied from the channel's memo when its four volumes are unchanged.
static int32_t RememberedVoiceVolume(Channel* channel, const Module* module) {
    if (!LIBRARY_PLAYER) return VoiceVolume(channel, module);
    VolumeMemo& memo = channel->volumeMemo;
    if (memo.valid != 0 && memo.volume == channel->volume && memo.envelope == channel->volEnvValue &&
        memo.fadeout == channel->fadeoutVolume && memo.global == module->globalVolume)
        return memo.result;
    memo = {channel->volume, channel->volEnvValue, channel->fadeoutVolume, module->globalVolume,
            VoiceVolume(channel, module), 1};
    return memo.result;
}

static int32_t VoicePan(const Channel* channel) {
    const int64_t pan = channel->pan;
    const int64_t factor = (128 - (pan < 128 ? 128 - pan : pan - 128)) / 32;
    const int64_t result = pan + (channel->panEnvValue - 32) * factor;
    return static_cast<int32_t>(result < 0 ? 0 : (result > 255 ? 255 : result));
}

static int32_t Frequency(const Channel* channel, const Module* module) {
    int64_t frequency;
    if (HasLinearTable(module)) {
        const int64_t offset = 4608 - static_cast<int64_t>(channel->period) + channel->periodDelta;
        const double exact = 8363.0 * PowerOfTwoSteps(offset, 768);
        // A result beyond the 32-bit range counts as negative and so lands on the floor.
        frequency = exact < 2147483648.0 ? static_cast<int64_t>(exact) : -1;
    } else {
        frequency = 14317056 / (static_cast<int64_t>(channel->period) + channel->periodDelta);
    }
    return frequency < MIN_FREQUENCY ? MIN_FREQUENCY : static_cast<int32_t>(frequency);
}

// Inlined with a constant rate below, the divisions become multiplications.
static inline __attribute__((always_inline)) void SetSpeedAt(Voice* voice, int32_t frequency, uint32_t rate) {
    const uint32_t whole = static_cast<uint32_t>(frequency) / rate;
    const uint64_t dividend = (static_cast<uint64_t>(static_cast<uint32_t>(frequency) % rate) << 32) | whole;
    voice->speedInteger = static_cast<int32_t>(whole);
    voice->speedFraction = static_cast<uint32_t>(dividend / rate);
}

static void SetSpeed(Voice* voice, int32_t frequency, int32_t mixRate) {
    if (mixRate <= 0) return;
    if (mixRate == DEFAULT_MIX_RATE) {
        SetSpeedAt(voice, frequency, DEFAULT_MIX_RATE);  // the compiled-in rate
    } else {
        SetSpeedAt(voice, frequency, static_cast<uint32_t>(mixRate));
    }
}

// The full set's pitch: the exact frequency of the period, its fraction kept down to the speed's 32
// fraction bits. 8363 Hz plays at the middle C period; the Amiga rule divides 1712 times that by the period.
constexpr double FULL_MIDDLE_C_HZ = 8363.0;
constexpr double FULL_AMIGA_PERIOD_OF_MIDDLE_C = 1712.0;
constexpr int64_t LINEAR_PERIOD_OF_MIDDLE_C = 4608;
constexpr int32_t LINEAR_PERIODS_PER_OCTAVE = 768;
constexpr double SPEED_FRACTION_SCALE = 4294967296.0;  // 2^32: the speed's fraction bits
// A voice never runs faster than this many frames per output frame (far beyond any note).
constexpr double FULL_MAX_SPEED = 1048576.0;

static void SetFullSpeed(Voice* voice, const Channel* channel, const Module* module, int32_t mixRate) {
    if (mixRate <= 0) return;
    if (static_cast<int64_t>(channel->period) + channel->periodDelta == 0) {
        // No period at all (a note that started before any had one): the voice stands on its frame.
        voice->speedInteger = 0;
        voice->speedFraction = 0;
        return;
    }
    double frequency;
    if (HasLinearTable(module)) {
        const int64_t steps = LINEAR_PERIOD_OF_MIDDLE_C - static_cast<int64_t>(channel->period) + channel->periodDelta;
        frequency = FULL_MIDDLE_C_HZ * PowerOfTwoSteps(steps, LINEAR_PERIODS_PER_OCTAVE);
    } else {
        const int64_t divisor = static_cast<int64_t>(channel->period) + channel->periodDelta;
        frequency = divisor > 0 ? FULL_MIDDLE_C_HZ * FULL_AMIGA_PERIOD_OF_MIDDLE_C / static_cast<double>(divisor) : 0.0;
    }
    if (!(frequency >= MIN_FREQUENCY)) frequency = MIN_FREQUENCY;
    double speed = frequency * SPEED_FRACTION_SCALE / static_cast<double>(mixRate);
    if (speed > FULL_MAX_SPEED * SPEED_FRACTION_SCALE) speed = FULL_MAX_SPEED * SPEED_FRACTION_SCALE;
    const uint64_t units = static_cast<uint64_t>(speed);
    voice->speedInteger = static_cast<int32_t>(units >> 32);
    voice->speedFraction = static_cast<uint32_t>(units);
}

static void SetClassicSpeed(Voice* voice, const Channel* channel, const Module* module, int32_t mixRate) {
    SetSpeed(voice, Frequency(channel, module), mixRate);
}

// The pitch rule of each effect set.
using SpeedRule = void (*)(Voice* voice, const Channel* channel, const Module* module, int32_t mixRate);
static constexpr SpeedRule SPEED_RULES[] = {SetClassicSpeed, SetFullSpeed};
// Each pitch rule's mark in a channel's speed memo (the frequency table takes the lowest bit).
static constexpr uint8_t SPEED_RULE_KEYS[] = {0, 2};
// Whether a period of 0 leaves the voice's speed as it was (classic) or is a speed of its own (full).
static constexpr bool KEEPS_SPEED_WITHOUT_PERIOD[] = {true, false};

// The voice's speed for the channel's pitch, copied from the channel's memo when its inputs are unchanged.
static void SetVoiceSpeed(const Player* player, Channel* channel, Voice* voice) {
    const Module* module = player->module;
    const int32_t mixRate = player->mix.mixRate;
    const SpeedRule rule = RuleOfSet(SPEED_RULES, player->effects);
    if (!LIBRARY_PLAYER) {
        rule(voice, channel, module, mixRate);
        return;
    }
    const auto ruleKey =
        static_cast<uint8_t>(RuleOfSet(SPEED_RULE_KEYS, player->effects) | (HasLinearTable(module) ? 1 : 0));
    SpeedMemo& memo = channel->speedMemo;
    if (mixRate > 0 && memo.mixRate == mixRate && memo.period == channel->period &&
        memo.periodDelta == channel->periodDelta && memo.rule == ruleKey) {
        voice->speedInteger = memo.speedInteger;
        voice->speedFraction = memo.speedFraction;
        return;
    }
    rule(voice, channel, module, mixRate);
    if (mixRate <= 0) return;  // the rules leave the speed alone then
    memo = {channel->period, channel->periodDelta, mixRate, ruleKey, voice->speedFraction, voice->speedInteger};
}

void UpdateVoice(Player* player, Channel* channel, Sample* sample) {
    const Module* module = player->module;
    if (static_cast<int64_t>(channel->period) + channel->periodDelta == 0 &&
        RuleOfSet(KEEPS_SPEED_WITHOUT_PERIOD, player->effects)) {
        channel->updateFlags &= static_cast<uint8_t>(~UPDATE_FREQUENCY);
    }
    Voice* voice = channel->voice;
    if (voice == nullptr) return;
    if ((channel->updateFlags & UPDATE_TRIGGER) != 0) {
        if (voice->sample != nullptr) {
            voice = HandOverToTwin(player->voices, voice);
            channel->voice = voice;
        }
        StartNote(voice, sample);
    }
    // The gains follow from the voice's volume and pan alone: worked out once, after both.
    if ((channel->updateFlags & UPDATE_VOLUME) != 0) voice->volume = RememberedVoiceVolume(channel, module);
    if ((channel->updateFlags & UPDATE_PAN) != 0) voice->pan = VoicePan(channel);
    if ((channel->updateFlags & (UPDATE_VOLUME | UPDATE_PAN)) != 0) RuleOfSet(GAIN_RULES, player->effects)(voice);
    if ((channel->updateFlags & UPDATE_FREQUENCY) != 0) {
        SetVoiceSpeed(player, channel, voice);
    }
}
