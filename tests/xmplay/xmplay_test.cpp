// xmplay without a sound device: the command line, the song description and the exit codes when
// files fail, with songs the writer makes in a temporary folder of the test's own.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/xmplay/keys.h"
#include "tools/xmplay/options.h"
#include "tools/xmplay/stream_playback.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

constexpr double RUN_BOUND_S = 60.0;  // only catches a hang

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs xmplay with args in folder, standard input from /dev/null, and collects its output.
ProgramRun RunXmplay(const std::vector<std::string>& args, const std::string& folder) {
    ProgramRun run;
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        std::FILE* null = std::fopen("/dev/null", "r");
        if (null != nullptr) dup2(fileno(null), STDIN_FILENO);
        std::vector<char*> argv{const_cast<char*>(XMPLAY_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(XMPLAY_PATH, argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    const auto start = std::chrono::steady_clock::now();
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < RUN_BOUND_S) {
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    if (open > 0) kill(pid, SIGKILL);
    for (pollfd& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

struct TempFolder {
    std::string path;
    TempFolder() {
        char pattern[] = "/tmp/xmplay-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made == nullptr ? "" : made;
    }
    ~TempFolder() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(path + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return name;
    }
};

// One pattern of 64 rows at speed 6, 125 BPM: 384 ticks of 882 frames, exactly 7.680 s; two named
// instruments, a song name and a second order.
std::vector<uint8_t> NamedSong() {
    xmw::ModuleSpec spec;
    spec.name = "Harbour Test";
    spec.channels = 6;
    spec.orders = {0};
    xmw::PatternSpec pattern;
    pattern.rows = 64;
    spec.patterns.push_back(pattern);
    xmw::InstrumentSpec lead;
    lead.name = "square lead";
    lead.samples.resize(1);
    lead.samples[0].frames = {100, -100, 100, -100};
    xmw::InstrumentSpec pad;
    pad.name = "warm pad";
    spec.instruments = {lead, pad};
    return xmw::WriteXm(spec);
}

TEST(XmplayChannelList, AcceptsListsAndRangesOnly) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t channels;
    };
    const Case cases[] = {
        {"1", true, 0x1},         {"1,3", true, 0x5},     {"5-8", true, 0xf0},  {"32", true, 0x80000000u},
        {"2,2", true, 0x2},       {"1-32", true, 0xffffffffu}, {"", false, 0}, {"0", false, 0},
        {"33", false, 0},         {"3-1", false, 0},      {"1,,2", false, 0},   {"a", false, 0},
        {"1-", false, 0},         {"-2", false, 0},       {"1,", false, 0},     {"+3", true, 0x4},
    };
    for (const Case& c : cases) {
        uint32_t channels = 0xdeadbeef;
        EXPECT_EQ(ParseChannelList(c.text, &channels), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(channels, c.channels) << c.text;
        }
    }
}

// What a terminal sends for each key, as one read delivers it.
TEST(XmplayKeys, DecodesEachPress) {
    struct Case {
        std::string bytes;
        Key key;
        int32_t channel;
    };
    const Case cases[] = {
        {"q", Key::Quit, 0},           {"\x1b", Key::Quit, 0},          {" ", Key::Pause, 0},
        {"\x1b[C", Key::NextOrder, 0}, {"\x1b[D", Key::PreviousOrder, 0}, {"\x1bOC", Key::NextOrder, 0},
        {"\x1bOD", Key::PreviousOrder, 0}, {"\x1b[A", Key::None, 0},     {"\x1b[1;5C", Key::NextOrder, 0},
        {"n", Key::NextFile, 0},       {"p", Key::PreviousFile, 0},      {"l", Key::Loop, 0},
        {"+", Key::VolumeUp, 0},       {"-", Key::VolumeDown, 0},        {"1", Key::Mute, 0},
        {"9", Key::Mute, 8},           {"0", Key::Mute, 9},              {"x", Key::None, 0},
        {"\x1bx", Key::None, 0},
    };
    for (const Case& c : cases) {
        const KeyPress press =
            DecodeKey(reinterpret_cast<const unsigned char*>(c.bytes.data()), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(press.key, c.key) << c.bytes;
        if (c.key == Key::Mute) {
            EXPECT_EQ(press.channel, c.channel) << c.bytes;
        }
    }
}

// What the Windows console reports for each key-down: its virtual-key code and the character typed.
TEST(XmplayKeys, DecodesEachConsoleKey) {
    constexpr uint16_t KEY_UP = 0x26;
    constexpr uint16_t KEY_Q = 0x51;
    constexpr uint16_t KEY_1 = 0x31;
    constexpr uint16_t KEY_0 = 0x30;
    constexpr uint16_t KEY_SPACE = 0x20;
    constexpr uint16_t KEY_OEM_PLUS = 0xbb;
    constexpr uint16_t KEY_OEM_MINUS = 0xbd;
    constexpr uint16_t KEY_OEM_4 = 0xdb;
    constexpr uint16_t KEY_SHIFT = 0x10;
    constexpr uint32_t EURO = 0x20ac;
    struct Case {
        uint16_t virtualKey;
        uint32_t character;
        Key key;
        int32_t channel;
    };
    const Case cases[] = {
        {CONSOLE_KEY_ESCAPE, 0x1b, Key::Quit, 0},      {CONSOLE_KEY_ESCAPE, 0, Key::Quit, 0},
        {CONSOLE_KEY_RIGHT, 0, Key::NextOrder, 0},     {CONSOLE_KEY_LEFT, 0, Key::PreviousOrder, 0},
        {KEY_UP, 0, Key::None, 0},                     {KEY_SHIFT, 0, Key::None, 0},
        {KEY_Q, 'q', Key::Quit, 0},                    {KEY_Q, 'Q', Key::Quit, 0},
        {KEY_SPACE, ' ', Key::Pause, 0},               {'N', 'n', Key::NextFile, 0},
        {'P', 'p', Key::PreviousFile, 0},              {'L', 'l', Key::Loop, 0},
        {KEY_OEM_PLUS, '+', Key::VolumeUp, 0},         {KEY_OEM_PLUS, '=', Key::VolumeUp, 0},
        {KEY_OEM_MINUS, '-', Key::VolumeDown, 0},               {KEY_1, '1', Key::Mute, 0},
        {KEY_0, '0', Key::Mute, 9},                    {'X', 'x', Key::None, 0},
        // Another layout types an Escape or a character beyond ASCII with some other key: no key of ours.
        {KEY_OEM_4, 0x1b, Key::None, 0},               {'E', EURO, Key::None, 0},
        {KEY_Q, 0x11, Key::None, 0},  // Ctrl+Q
    };
    for (const Case& c : cases) {
        const KeyPress press = DecodeConsoleKey(c.virtualKey, c.character);
        EXPECT_EQ(press.key, c.key) << "virtual key " << c.virtualKey << ", character " << c.character;
        if (c.key == Key::Mute) {
            EXPECT_EQ(press.channel, c.channel) << "virtual key " << c.virtualKey;
        }
    }
}

// Volume scales what the library rendered; full volume must leave the bytes exactly as rendered.
TEST(XmplayVolume, ScalesClipsAndLeavesFullVolumeExact) {
    const std::vector<int16_t> rendered = {0, 1, -1, 1000, -1000, 20000, -20000, 32767, -32768};
    struct Case {
        int32_t percent;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        {100, rendered},
        {50, {0, 0, 0, 500, -500, 10000, -10000, 16383, -16384}},
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {200, {0, 2, -2, 2000, -2000, 32767, -32768, 32767, -32768}},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> samples = rendered;
        ScaleSamples(samples.data(), samples.size(), c.percent);
        EXPECT_EQ(samples, c.expected) << c.percent << "%";
    }
}

TEST(XmplayCommandLine, OptionsAndUsageErrors) {
    struct Case {
        std::vector<const char*> args;
        bool run;
        int exitCode;
    };
    const Case cases[] = {
        {{"a.xm"}, true, 0},
        {{"--loops", "3", "--mute", "2,4", "--start-order", "5", "--info", "a.xm", "b.xm"}, true, 0},
        {{"--", "--info"}, true, 0},
        {{}, false, 2},
        {{"--loops"}, false, 2},
        {{"--loops", "-1", "a.xm"}, false, 2},
        {{"--loops", "2x", "a.xm"}, false, 2},
        {{"--start-order", "256", "a.xm"}, false, 2},
        {{"--mute", "0", "a.xm"}, false, 2},
        {{"--bogus", "a.xm"}, false, 2},
        {{"--help"}, false, 0},
        {{"--version"}, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"xmplay"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ParsedPlayCommandLine parsed = ParsePlayCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(parsed.run, c.run) << argv.size();
        EXPECT_EQ(parsed.exitCode, c.exitCode) << argv.size();
    }
    const char* full[] = {"xmplay", "--loops", "3", "--mute", "2,4", "--start-order", "5", "--info", "a.xm", "b.xm"};
    const ParsedPlayCommandLine parsed = ParsePlayCommandLine(10, full);
    EXPECT_EQ(parsed.options.loops, 3);
    EXPECT_EQ(parsed.options.muted, 0xau);
    EXPECT_EQ(parsed.options.startOrder, 5);
    EXPECT_TRUE(parsed.options.info);
    EXPECT_EQ(parsed.options.files, (std::vector<std::string>{"a.xm", "b.xm"}));
    const char* literal[] = {"xmplay", "--", "--info"};
    EXPECT_EQ(ParsePlayCommandLine(3, literal).options.files, std::vector<std::string>{"--info"});
    EXPECT_FALSE(ParsePlayCommandLine(3, literal).options.info);
}

TEST(XmplayInfo, DescribesTheSong) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string song = folder.Write("song.xm", NamedSong());
    const ProgramRun run = RunXmplay({"--info", song}, folder.path);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const char* line : {"Name:        Harbour Test\n", "Channels:    6\n", "Orders:      1 (restart at 0)\n",
                             "Patterns:    1\n", "Speed/BPM:   6/125\n", "Duration:    0:07.680\n",
                             "Instruments: 2\n", "    1 square lead\n", "    2 warm pad\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << "missing: " << line << "in:\n" << run.out;
    }
}

// A file that does not load gets one line with the reason and the next file goes on; the exit code
// tells that one failed.
TEST(XmplayInfo, BadFilesAreReportedAndTheOthersGoOn) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string song = folder.Write("song.xm", NamedSong());
    const std::string junk = folder.Write("junk.xm", std::vector<uint8_t>(100, 'x'));
    const ProgramRun run = RunXmplay({"--info", "missing.xm", junk, song}, folder.path);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("Name:        Harbour Test\n"), std::string::npos) << run.out;
    const size_t missingLine = run.err.find("xmplay: missing.xm: ");
    const size_t junkLine = run.err.find("xmplay: junk.xm: ");
    EXPECT_NE(missingLine, std::string::npos) << run.err;
    EXPECT_NE(junkLine, std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;

    const ProgramRun usage = RunXmplay({"--mute", "99", song}, folder.path);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage: xmplay"), std::string::npos) << usage.err;
    EXPECT_EQ(usage.out, "");
}

}  // namespace
