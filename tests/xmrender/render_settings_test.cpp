// xmrender's render settings (--stereo, --gain, --mono, --interpolation, --no-ramping, --tempo, --pitch):
// each renders what the library renders with the same setting through its API, and each changes the
// render the way it says it does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "include/xmsolo/xmsolo.h"
#include "tests/xmrender/run_tool.h"
#include "tests/xmrender/wav_expect.h"

namespace {

const std::string SONG = XMSOLO_SOURCE_DIR "/assets/song.xm";
constexpr int SECONDS = 3;        // long enough for every channel of the song to have sounded
constexpr size_t API_BLOCK = 4096;  // frames per call of the library; any size gives the same bytes
constexpr double GAIN_DB = -6.0;

enum class Expect : uint8_t {
    SAME_AS_DEFAULT,    // a setting at its default value
    EQUAL_SIDES,        // left and right the same in every frame
    SCALED_BY_GAIN,     // every sample the default one times GAIN_DB, within the rounding of both
    DIFFERENT,          // other samples, same length
    HALF_AS_LONG,       // one pass takes half the frames (--tempo 2)
};

struct SettingCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<xmsolo_render_option, double>> api;  // the same settings through the library
    Expect expect;
    bool wholePass;  // one pass of the song instead of SECONDS
};

void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

const SettingCase CASES[] = {
    {"Mono", {"--mono"}, {{XMSOLO_OPTION_MONO, 1}}, Expect::EQUAL_SIDES, false},
    {"SeparationZero", {"--stereo", "0"}, {{XMSOLO_OPTION_STEREO_SEPARATION, 0}}, Expect::EQUAL_SIDES, false},
    {"SeparationWide", {"--separation", "200"}, {{XMSOLO_OPTION_STEREO_SEPARATION, 200}}, Expect::DIFFERENT, false},
    {"SeparationDefault", {"--stereo", "100"}, {}, Expect::SAME_AS_DEFAULT, false},
    {"GainMinusSix", {"--gain", "-6"}, {{XMSOLO_OPTION_GAIN_DB, GAIN_DB}}, Expect::SCALED_BY_GAIN, false},
    {"InterpolationNone", {"--interpolation", "none"}, {{XMSOLO_OPTION_INTERPOLATION, XMSOLO_INTERPOLATION_NONE}},
     Expect::DIFFERENT, false},
    {"InterpolationLinear", {"--interpolation", "linear"}, {}, Expect::SAME_AS_DEFAULT, false},
    {"InterpolationCubic", {"--interpolation", "cubic"}, {{XMSOLO_OPTION_INTERPOLATION, XMSOLO_INTERPOLATION_CUBIC}},
     Expect::DIFFERENT, false},
    {"InterpolationSinc", {"--interpolation", "sinc"}, {{XMSOLO_OPTION_INTERPOLATION, XMSOLO_INTERPOLATION_SINC}},
     Expect::DIFFERENT, false},
    {"NoRamping", {"--no-ramping"}, {{XMSOLO_OPTION_VOLUME_RAMPING, 0}}, Expect::DIFFERENT, false},
    {"PitchUp", {"--pitch", "2"}, {{XMSOLO_OPTION_PITCH_FACTOR, 2}}, Expect::DIFFERENT, false},
    {"PitchDown", {"--pitch", "0.75"}, {{XMSOLO_OPTION_PITCH_FACTOR, 0.75}}, Expect::DIFFERENT, false},
    {"TempoSlower", {"--tempo", "0.8"}, {{XMSOLO_OPTION_TEMPO_FACTOR, 0.8}}, Expect::DIFFERENT, false},
    {"TempoDouble", {"--tempo", "2"}, {{XMSOLO_OPTION_TEMPO_FACTOR, 2}}, Expect::HALF_AS_LONG, true},
    {"Together",
     {"--stereo", "50", "--gain", "-3.5", "--interpolation", "cubic", "--no-ramping", "--tempo", "1.25", "--pitch",
      "1.5"},
     {{XMSOLO_OPTION_STEREO_SEPARATION, 50},
      {XMSOLO_OPTION_GAIN_DB, -3.5},
      {XMSOLO_OPTION_INTERPOLATION, XMSOLO_INTERPOLATION_CUBIC},
      {XMSOLO_OPTION_VOLUME_RAMPING, 0},
      {XMSOLO_OPTION_TEMPO_FACTOR, 1.25},
      {XMSOLO_OPTION_PITCH_FACTOR, 1.5}},
     Expect::DIFFERENT, false},
};

std::vector<int16_t> ToSamples(const std::string& raw) {
    std::vector<int16_t> samples(raw.size() / sizeof(int16_t));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(int16_t));
    return samples;
}

size_t UnequalSides(const std::vector<int16_t>& samples) {
    size_t count = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) count += samples[i] != samples[i + 1] ? 1 : 0;
    return count;
}

// The song through the library's API with these settings: frames (or, when negative, one whole pass)
// as xmrender renders a file (the library's default effects, one pass), in blocks of the test's own.
std::vector<int16_t> RenderThroughApi(const std::vector<std::pair<xmsolo_render_option, double>>& settings,
                                      int64_t frames) {
    const std::string bytes = ReadWholeFile(SONG);
    xmsolo_error error = XMSOLO_OK;
    xmsolo_player* player = xmsolo_open_memory(bytes.data(), bytes.size(), static_cast<int32_t>(RATE), &error);
    EXPECT_NE(player, nullptr) << xmsolo_error_text(error);
    if (player == nullptr) return {};
    for (const auto& [key, value] : settings) EXPECT_EQ(xmsolo_set_render_option(player, key, value), XMSOLO_OK);
    xmsolo_set_loops(player, frames < 0 ? 1 : XMSOLO_LOOP_FOREVER);
    std::vector<int16_t> samples;
    std::vector<int16_t> block(2 * API_BLOCK);
    for (;;) {
        const int64_t left = frames < 0 ? static_cast<int64_t>(API_BLOCK) : frames - static_cast<int64_t>(samples.size() / 2);
        if (left <= 0) break;
        const size_t ask = left < static_cast<int64_t>(API_BLOCK) ? static_cast<size_t>(left) : API_BLOCK;
        const size_t got = xmsolo_render_s16(player, block.data(), ask);
        samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * got));
        if (got < ask) break;
    }
    xmsolo_close(player);
    return samples;
}

std::vector<int16_t> RenderWithXmrender(const TempFolder& folder, const std::vector<std::string>& settings,
                                        bool wholePass) {
    std::vector<std::string> args = {"--quiet", "-o", "-"};
    if (!wholePass) args.insert(args.end(), {"--seconds", std::to_string(SECONDS)});
    args.insert(args.end(), settings.begin(), settings.end());
    args.push_back(SONG);
    const RunResult r = RunXmrender({args, folder.path()});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.err, "");
    return ToSamples(r.out);
}

class XmrenderSetting : public testing::TestWithParam<SettingCase> {};

TEST_P(XmrenderSetting, RendersAsTheLibraryDoesAndChangesWhatItSays) {
    const SettingCase& c = GetParam();
    TempFolder folder;
    const int64_t frames = c.wholePass ? -1 : SECONDS * RATE;
    const std::vector<int16_t> rendered = RenderWithXmrender(folder, c.args, c.wholePass);
    const std::vector<int16_t> standard = RenderWithXmrender(folder, {}, c.wholePass);
    ASSERT_FALSE(rendered.empty());
    if (!c.wholePass) {
        ASSERT_EQ(rendered.size(), static_cast<size_t>(2 * frames));
    }
    EXPECT_TRUE(rendered == RenderThroughApi(c.api, frames)) << "xmrender differs from the library's API";

    const size_t unequalSides = UnequalSides(rendered);
    switch (c.expect) {
        case Expect::SAME_AS_DEFAULT:
            EXPECT_TRUE(rendered == standard) << "a setting at its default changed the render";
            break;
        case Expect::EQUAL_SIDES:
            EXPECT_EQ(unequalSides, 0u) << "frames whose sides differ";
            EXPECT_GT(UnequalSides(standard), 0u) << "the default render has equal sides too: nothing was shown";
            break;
        case Expect::SCALED_BY_GAIN: {
            ASSERT_EQ(rendered.size(), standard.size());
            const double gain = std::pow(10.0, GAIN_DB / 20.0);
            double worst = 0.0;
            for (size_t i = 0; i < rendered.size(); ++i) {
                // Each side was rounded once: the scaled default is off by at most half a step times the gain.
                worst = std::fmax(worst, std::fabs(rendered[i] - standard[i] * gain));
            }
            std::printf("--gain -6: largest distance from the default render times %.4f: %.3f\n", gain, worst);
            EXPECT_LE(worst, 0.5 + 0.5 * gain);
            break;
        }
        case Expect::DIFFERENT:
            EXPECT_EQ(rendered.size(), standard.size());
            EXPECT_FALSE(rendered == standard) << "the setting did not change the render";
            EXPECT_GT(unequalSides, 0u);
            break;
        case Expect::HALF_AS_LONG: {
            const double ratio = static_cast<double>(rendered.size()) / static_cast<double>(standard.size());
            std::printf("%s: one pass is %zu frames, at the song's tempo %zu\n", c.name, rendered.size() / 2,
                        standard.size() / 2);
            EXPECT_NEAR(ratio, 0.5, 0.001);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Xmrender, XmrenderSetting, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<SettingCase>& info) { return info.param.name; });

// Every interpolation is its own render: none of the four equals another.
TEST(XmrenderSettings, EachInterpolationRendersDifferently) {
    TempFolder folder;
    const char* names[] = {"none", "linear", "cubic", "sinc"};
    std::vector<std::vector<int16_t>> renders;
    for (const char* name : names) renders.push_back(RenderWithXmrender(folder, {"--interpolation", name}, false));
    for (size_t a = 0; a < renders.size(); ++a) {
        for (size_t b = a + 1; b < renders.size(); ++b) {
            EXPECT_FALSE(renders[a] == renders[b]) << names[a] << " and " << names[b] << " render the same";
        }
    }
}

}  // namespace
