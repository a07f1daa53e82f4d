// xmrender's options as a user types them: usage errors exit 2 before anything is written, --quiet is
// silent on success, --version, '-' reads standard input, and without -o a file is rendered beside
// itself as FILE.wav.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <regex>
#include <ostream>
#include <string>
#include <vector>

#include "tests/xmrender/run_tool.h"
#include "tests/xmrender/wav_expect.h"

namespace {

// Every usage error must end with this code, which keeps it apart from the exit 1 that refused
// inputs and outputs give in the other tests.
constexpr int EXIT_USAGE = 2;
// The song file is handed to the child as standard input in the cases that read '-', so they fail
// for the option and not for an empty input.
const std::string SONG = XMSOLO_SOURCE_DIR "/assets/song.xm";

// One row of the usage table. The name becomes the test's suffix, so it must be unique and made
// only of letters and digits.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    // When true, the test opens SONG and gives its descriptor to the child as standard input;
    // otherwise the child gets -1 and no redirected input.
    bool songOnStdin;
    // This is matched as a substring, so a short prefix such as "--rate needs" covers several rows
    // that differ only in the bad value.
    const char* message;  // expected in the error
};

// Most rows give -o out.wav so that the embedded song's "needs -o" rule cannot be the error
// reported. NoArguments, EmbeddedSongWithoutOutput, StandardInputWithoutOutput and the two-input
// rows leave it out on purpose.
const UsageCase USAGE_CASES[] = {
    {"LoopsWithSeconds", {"--loops", "2", "--seconds", "1", "-o", "out.wav"}, false, "--loops and --seconds"},
    {"SecondsBeyondMaxSeconds", {"--seconds", "0.5", "--max-seconds", "0.2", "-o", "out.wav"}, false,
     "--max-seconds"},
    {"EmbeddedSongWithoutOutput", {"--seconds", "0.1"}, false, "needs -o"},
    {"StandardInputWithoutOutput", {"--seconds", "0.1", "-"}, true, "needs -o"},
    {"UnknownOption", {"--louder", "-o", "out.wav"}, false, "unknown option --louder"},
    {"TwoInputs", {"a.xm", "b.xm", "-o", "out.wav"}, false, "only one input"},
    {"RateBelowRange", {"--rate", "7999", "-o", "out.wav"}, false, "--rate needs"},
    {"RateAboveRange", {"--rate", "192001", "-o", "out.wav"}, false, "--rate needs"},
    {"RateNotWhole", {"--rate", "44100.5", "-o", "out.wav"}, false, "--rate needs"},
    {"RateMissing", {"-o", "out.wav", "--rate"}, false, "--rate needs"},
    {"WavLongerThanItCanHold", {"--seconds", "100000", "-o", "out.wav"}, false, "longer than a WAV file"},
    {"OutputMissing", {"-o"}, false, "-o needs a path"},
    {"ShortUnknownOption", {"-x", "-o", "out.wav"}, false, "unknown option -x"},
    {"FormatUnknown", {"--format", "s8", "-o", "out.wav"}, false, "--format needs s16, s24 or f32, not 's8'"},
    {"MuteOutOfRange", {"--mute", "0,33", "-o", "out.wav"}, false, "--mute needs channels from 1 to 32"},
    {"SoloBackwards", {"--solo", "5-3", "-o", "out.wav"}, false, "--solo needs channels"},
    {"StartOrderNegative", {"--start-order", "-1", "-o", "out.wav"}, false, "--start-order needs an order"},
    {"JobsZero", {"-j", "0", "a.xm", "b.xm"}, false, "-j needs a whole number"},
    {"LoopsNegative", {"--loops", "-1", "-o", "out.wav"}, false, "--loops needs a whole number from 0"},
    {"StemsToStandardOutput", {"--stems", "-o", "-"}, false, "--stems writes files"},
    {"StandardInputAmongSeveral", {"a.xm", "-"}, false, "standard input cannot be one of several"},
    {"NoArguments", {}, false, "the embedded song needs -o PATH"},
    {"MuteSigned", {"--mute", "+3", "-o", "out.wav"}, false, "--mute needs channels from 1 to 32 such as 1,3,5-8, not '+3'"},
    // Every option that takes a value says so when it is the last argument.
    {"LoopsMissing", {"-o", "out.wav", "--loops"}, false, "--loops needs a whole number from 0 (without end) to 1000000, and none is given"},
    {"SecondsMissing", {"-o", "out.wav", "--seconds"}, false, "--seconds needs a number of seconds, and none is given"},
    {"MaxSecondsMissing", {"-o", "out.wav", "--max-seconds"}, false, "--max-seconds needs a positive number of seconds, and none"},
    {"EffectsMissing", {"-o", "out.wav", "--effects"}, false, "--effects needs classic or full, and none is given"},
    {"FormatMissing", {"-o", "out.wav", "--format"}, false, "--format needs s16, s24 or f32, and none is given"},
    {"SoloMissing", {"-o", "out.wav", "--solo"}, false, "--solo needs channels from 1 to 32 such as 1,3,5-8, and none"},
    {"StartOrderMissing", {"-o", "out.wav", "--start-order"}, false, "--start-order needs an order from 0 to 255, and none"},
    {"JobsMissing", {"a.xm", "b.xm", "--jobs"}, false, "--jobs needs a whole number of renders at once, at least 1, and none"},
    {"SecondsNotANumber", {"--seconds", "1s", "-o", "out.wav"}, false, "--seconds needs a number of seconds, not '1s'"},
    {"EffectsUnknown", {"--effects", "modern", "-o", "out.wav"}, false, "--effects needs classic or full, not 'modern'"},
    {"EmptyInputName", {"", "-o", "out.wav"}, false, "an input file name is empty"},
    // The render settings: range, form and what contradicts what.
    {"StereoAboveRange", {"--stereo", "201", "-o", "out.wav"}, false,
     "--stereo needs a whole percent from 0 (both sides the same) to 200, not '201'"},
    {"StereoNegative", {"--stereo", "-1", "-o", "out.wav"}, false, "--stereo needs a whole percent"},
    {"SeparationNotWhole", {"--separation", "50.5", "-o", "out.wav"}, false, "--separation needs a whole percent"},
    {"StereoMissing", {"-o", "out.wav", "--stereo"}, false, "--stereo needs a whole percent from 0 (both sides the same) to 200, and none is given"},
    {"GainAboveRange", {"--gain", "36.5", "-o", "out.wav"}, false, "--gain needs decibels from -96 to 36, not '36.5'"},
    {"GainBelowRange", {"--gain", "-97", "-o", "out.wav"}, false, "--gain needs decibels from -96 to 36, not '-97'"},
    {"GainNotANumber", {"--gain", "loud", "-o", "out.wav"}, false, "--gain needs decibels from -96 to 36, not 'loud'"},
    {"GainWithUnit", {"--gain", "3dB", "-o", "out.wav"}, false, "--gain needs decibels"},
    {"GainNotFinite", {"--gain", "nan", "-o", "out.wav"}, false, "--gain needs decibels"},
    {"GainHexadecimal", {"--gain", "0x1", "-o", "out.wav"}, false, "--gain needs decibels from -96 to 36, not '0x1'"},
    {"TempoLeadingBlank", {"--tempo", " 2", "-o", "out.wav"}, false, "--tempo needs a factor"},
    {"GainMissing", {"-o", "out.wav", "--gain"}, false, "--gain needs decibels from -96 to 36, and none is given"},
    {"InterpolationUnknown", {"--interpolation", "spline", "-o", "out.wav"}, false,
     "--interpolation needs none, linear, cubic or sinc, not 'spline'"},
    {"InterpolationMissing", {"-o", "out.wav", "--interpolation"}, false, "--interpolation needs none, linear, cubic or sinc, and none"},
    {"TempoZero", {"--tempo", "0", "-o", "out.wav"}, false, "--tempo needs a factor from 0.0625 (1/16) to 16, not '0'"},
    {"TempoAboveRange", {"--tempo", "16.5", "-o", "out.wav"}, false, "--tempo needs a factor"},
    {"TempoMissing", {"-o", "out.wav", "--tempo"}, false, "--tempo needs a factor from 0.0625 (1/16) to 16, and none"},
    {"PitchBelowRange", {"--pitch", "0.06", "-o", "out.wav"}, false, "--pitch needs a factor from 0.0625 (1/16) to 16, not '0.06'"},
    {"PitchFraction", {"--pitch", "1/2", "-o", "out.wav"}, false, "--pitch needs a factor"},
    {"MonoWithStereo", {"--mono", "--stereo", "50", "-o", "out.wav"}, false, "--mono and --stereo exclude each other"},
    {"MonoFlagTakesNoValue", {"--mono=1", "-o", "out.wav"}, false, "unknown option --mono=1"},
};

// With this overload, gtest prints a failing parameter by its name instead of dumping the struct's
// bytes.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsageError : public testing::TestWithParam<UsageCase> {};

// Each row runs in a fresh folder, so any file the program wrongly creates (such as the relative
// out.wav) shows up in FolderEntries.
TEST_P(UsageError, ExitsTwoAndWritesNothing) {
    const UsageCase& c = GetParam();
    TempFolder folder;
    RunSetup setup{c.args, folder.path()};
    // The song is opened before the run and closed right after it, so no descriptor stays open in
    // the test process across rows.
    const int song = c.songOnStdin ? open(SONG.c_str(), O_RDONLY) : -1;
    setup.stdinFd = song;
    const RunResult r = RunXmrender(setup);
    if (song >= 0) close(song);
    EXPECT_EQ(r.exitCode, EXIT_USAGE) << Describe(r);
    // On failure, the whole of standard error is printed, which shows which message came instead.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Standard output stays empty, so no render bytes are written before the options are checked,
    // even in rows that would write to '-'.
    EXPECT_EQ(r.out, "");
    // The folder stays empty, so the options are checked in full before any output file is opened
    // or created.
    EXPECT_TRUE(FolderEntries(folder.path()).empty()) << "a usage error wrote a file";
}

// The lambda gives each instance its row's name, for example
// Xmrender/UsageError.ExitsTwoAndWritesNothing/RateMissing.
INSTANTIATE_TEST_SUITE_P(Xmrender, UsageError, testing::ValuesIn(USAGE_CASES),
                         [](const testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

// The same 0.1 s render is made twice, once with --quiet, so the two files can be compared.
TEST(XmrenderCommandLine, QuietPrintsNothingOnSuccessOtherwiseASummary) {
    TempFolder folder;
    const RunResult quiet = RunXmrender({{"--quiet", "--seconds", "0.1", "-o", "q.wav"}, folder.path()});
    EXPECT_EQ(quiet.exitCode, 0) << Describe(quiet);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    const RunResult talking = RunXmrender({{"--seconds", "0.1", "-o", "t.wav"}, folder.path()});
    EXPECT_EQ(talking.exitCode, 0) << Describe(talking);
    // At the default rate, 0.1 s comes to 4410 frames. The summary goes to standard error, which
    // leaves standard output free for -o -.
    EXPECT_NE(talking.err.find("4410 frames"), std::string::npos) << talking.err;
    // The files are equal, so --quiet changes only the messages and never the rendered bytes.
    EXPECT_EQ(ReadWholeFile(folder / "q.wav"), ReadWholeFile(folder / "t.wav"));
}

TEST(XmrenderCommandLine, SecondsWithinMaxSecondsRenderedExactly) {
    TempFolder folder;
    const RunResult r =
        RunXmrender({{"--quiet", "--seconds", "0.2", "--max-seconds", "0.5", "-o", "-"}, folder.path()});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    // With -o -, the raw samples go to standard output with no header. The 0.2 s render is RATE /
    // 5 frames, and the larger --max-seconds of 0.5 does not shorten it.
    EXPECT_EQ(r.out.size(), static_cast<size_t>(RATE / 5 * FRAME_BYTES));
}

// Another rate is a different render of the same length in seconds, and the WAV header says the rate.
TEST(XmrenderCommandLine, RateSetsTheOutputRateAndTheHeader) {
    // This rate differs from RATE, so both the byte count and the sample bytes must change.
    constexpr int64_t OTHER_RATE = 48000;
    TempFolder folder;
    const std::vector<std::string> quarterSecond = {"--quiet", "--seconds", "0.25"};
    // Each call copies the quarter-second prefix and appends its own arguments, so one run's
    // arguments never carry over into the next.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = quarterSecond;
        args.insert(args.end(), more.begin(), more.end());
        return RunXmrender({args, folder.path()});
    };
    const RunResult standard = with({"-o", "-"});
    // The same 48000 render is made raw and to a file, so the file can be checked against the raw
    // samples wrapped with that rate.
    const RunResult raw = with({"--rate", "48000", "-o", "-"});
    const RunResult wav = with({"--rate", "48000", "-o", "r.wav"});
    ASSERT_EQ(standard.exitCode, 0) << Describe(standard);
    ASSERT_EQ(raw.exitCode, 0) << Describe(raw);
    ASSERT_EQ(wav.exitCode, 0) << Describe(wav);
    // 0.25 s at 48000 frames a second is OTHER_RATE / 4 = 12000 frames.
    EXPECT_EQ(raw.out.size(), static_cast<size_t>(OTHER_RATE / 4 * FRAME_BYTES));
    EXPECT_EQ(standard.out.size(), static_cast<size_t>(RATE / 4 * FRAME_BYTES));
    // The 48000 render's first bytes are compared with the whole default render. An equal prefix
    // would mean the samples were only made longer, not rendered at the other rate.
    EXPECT_NE(raw.out.substr(0, standard.out.size()), standard.out) << "--rate did not change the render";
    // The file must equal the raw 48000 samples wrapped by WavAround with OTHER_RATE, so its
    // header carries the rate and its data is that render.
    EXPECT_TRUE(ReadWholeFile(folder / "r.wav") == WavAround(raw.out, OTHER_RATE));
}

TEST(XmrenderCommandLine, VersionPrintsNameVersionAndKernels) {
    TempFolder folder;
    const RunResult r = RunXmrender({{"--version"}, folder.path()});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    // regex_match must cover the whole output, single newline included: three dotted numbers for
    // the version, then one of the three kernel set names.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("xmrender [0-9]+\\.[0-9]+\\.[0-9]+ \\(mix kernels: "
                                                   "(baseline|avx2|avx512)\\)\n")))
        << r.out;
    EXPECT_EQ(r.err, "");
}

// --version names the set XMSOLO_MIX_KERNELS forces where the processor has it, and the widest the
// processor has for anything else: the same choice the renders make.
TEST(XmrenderCommandLine, VersionNamesTheKernelSetTheEnvironmentChooses) {
    TempFolder folder;
    // This runs --version with one extra environment entry (none when the entry is empty) and
    // returns the kernel name. When nothing matches, it returns "(none) " plus the output, so the
    // failing expectation shows what was printed.
    const auto kernelsWith = [&](const std::string& entry) {
        RunSetup setup{{"--version"}, folder.path()};
        if (!entry.empty()) setup.environment.push_back(entry);
        const RunResult r = RunXmrender(setup);
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        std::smatch m;
        return std::regex_search(r.out, m, std::regex("mix kernels: ([a-z0-9]+)")) ? m[1].str() : "(none) " + r.out;
    };
    // An empty value names no set, so the answer is the processor's widest set, which the later
    // checks compare against.
    const std::string widest = kernelsWith("XMSOLO_MIX_KERNELS=");
    EXPECT_EQ(kernelsWith("XMSOLO_MIX_KERNELS=baseline"), "baseline");
    // An unknown name falls back to the same widest set as the empty value.
    EXPECT_EQ(kernelsWith("XMSOLO_MIX_KERNELS=no-such-set"), widest);
    for (const char* set : {"avx2", "avx512"}) {
        // avx2 or avx512 may be missing on this processor, so either the named set or the widest
        // one is accepted.
        const std::string named = kernelsWith(std::string("XMSOLO_MIX_KERNELS=") + set);
        // A set the processor lacks gives the widest it has, which is then narrower than the one named.
        EXPECT_TRUE(named == set || named == widest) << set << " gave " << named << ", the widest being " << widest;
    }
    // This machine's processor, as the kernels see it.
    std::cout << "xmrender mixes with the " << widest << " kernels by default here\n";
    // The test holds that a processor whose widest set is avx512 also has avx2, so only there is
    // the narrower set required to be chosen exactly.
    if (widest == "avx512") {
        EXPECT_EQ(kernelsWith("XMSOLO_MIX_KERNELS=avx2"), "avx2");
    }
}

// The render settings are listed where users look for options: --help, the manual page, the README.
TEST(XmrenderCommandLine, RenderSettingsAreDocumented) {
    TempFolder folder;
    const RunResult help = RunXmrender({{"--help"}, folder.path()});
    ASSERT_EQ(help.exitCode, 0) << Describe(help);
    const std::string manual = ReadWholeFile(XMSOLO_SOURCE_DIR "/tools/xmrender/xmrender.1");
    const std::string readme = ReadWholeFile(XMSOLO_SOURCE_DIR "/README.md");
    // Each option is looked for in three forms. "no-ramping" gives --no-ramping for --help and
    // \-\-no\-ramping for the manual page, because every dash in the roff source is escaped.
    for (const char* option : {"stereo", "separation", "gain", "mono", "interpolation", "no-ramping", "tempo", "pitch"}) {
        std::string dashes = "--";
        std::string roff = "\\-\\-";  // the manual page's dashes are escaped
        for (const char* c = option; *c != '\0'; ++c) {
            dashes += *c;
            roff += *c == '-' ? std::string("\\-") : std::string(1, *c);
        }
        EXPECT_NE(help.out.find(dashes), std::string::npos) << dashes << " missing from --help";
        EXPECT_NE(manual.find(roff), std::string::npos) << roff << " missing from the manual page";
        // In the README, the option must follow a backtick, that is, be written as code and not
        // just mentioned in prose.
        EXPECT_NE(readme.find("`" + dashes), std::string::npos) << dashes << " missing from the README";
    }
}

TEST(XmrenderCommandLine, DashReadsStandardInput) {
    TempFolder folder;
    // The file render comes first and is asserted, so a failure there stops the test before the
    // comparison.
    const RunResult fromFile = RunXmrender({{"--quiet", "--seconds", "0.25", "-o", "-", SONG}, folder.path()});
    ASSERT_EQ(fromFile.exitCode, 0) << Describe(fromFile);
    RunSetup setup{{"--quiet", "--seconds", "0.25", "-o", "-", "-"}, folder.path()};
    // The song's descriptor becomes the child's standard input for the '-' input, and it is closed
    // once the run returns.
    setup.stdinFd = open(SONG.c_str(), O_RDONLY);
    const RunResult fromStdin = RunXmrender(setup);
    close(setup.stdinFd);
    EXPECT_EQ(fromStdin.exitCode, 0) << Describe(fromStdin);
    // 0.25 s is RATE / 4 frames of raw samples.
    EXPECT_EQ(fromStdin.out.size(), static_cast<size_t>(RATE / 4 * FRAME_BYTES));
    EXPECT_TRUE(fromStdin.out == fromFile.out) << "standard input renders differently from the file";
}

TEST(XmrenderCommandLine, WithoutOutputWritesFileDotWavBesideTheInput) {
    TempFolder folder;
    // The song is put in a subfolder, so "beside the input" cannot be confused with the working
    // folder.
    mkdir((folder / "songs").c_str(), 0755);
    WriteWholeFile(folder / "songs/tune.xm", ReadWholeFile(SONG));
    // This raw render of the same input is the reference for the file written without -o.
    const RunResult raw = RunXmrender({{"--quiet", "--seconds", "0.25", "-o", "-", "songs/tune.xm"}, folder.path()});
    ASSERT_EQ(raw.exitCode, 0) << Describe(raw);
    // Without -o, the output name is the input path with ".wav" appended, not replacing ".xm":
    // songs/tune.xm gives songs/tune.xm.wav.
    const RunResult r = RunXmrender({{"--quiet", "--seconds", "0.25", "songs/tune.xm"}, folder.path()});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    // Exactly the input and its render: no temporary file is left in the subfolder.
    EXPECT_EQ(FolderEntries(folder / "songs"), (std::vector<std::string>{"tune.xm", "tune.xm.wav"}));
    // The file must be the raw render wrapped at the default rate.
    EXPECT_TRUE(ReadWholeFile(folder / "songs/tune.xm.wav") == WavAround(raw.out));
}

}  // namespace
