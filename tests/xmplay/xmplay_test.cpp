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
#include <iterator>
#include <fstream>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tools/support/channel_list.h"
#include "tools/xmplay/keys.h"
#include "tools/xmplay/options.h"
#include "tools/xmplay/status_line.h"
#include "tools/xmplay/pattern_view.h"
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
    lead.samples[0].name = "words from the author";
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
        {"1-", false, 0},         {"-2", false, 0},       {"1,", false, 0},     {"+3", false, 0},
        {" 3", false, 0},         {"3 ", false, 0},       {"1-+3", false, 0},   {"1, 2", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t channels = 0xdeadbeef;
        EXPECT_EQ(ParseChannelList(c.text, &channels), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(channels, c.channels) << c.text;
        }
    }
}

// A four-channel song a second and a half into its first pass, the third channel muted.
StatusView FourChannels() {
    StatusView view;
    view.file = "tune.xm";
    view.song = "A Song With A Long Name";
    view.order = 1;
    view.songLength = 3;
    view.row = 7;
    view.passFrame = XMSOLO_DEFAULT_RATE * 3 / 2;
    view.passFrames = XMSOLO_DEFAULT_RATE * 200;
    view.speed = 6;
    view.bpm = 125;
    view.channels = 4;
    const uint8_t levels[] = {0, 127, 64, 1};
    std::copy(std::begin(levels), std::end(levels), view.levels);
    view.muted = 0x4;
    return view;
}

TEST(XmplayStatusLine, ShowsPositionTimeAndChannelsOnAWideTerminal) {
    const std::string line = FormatStatus(FourChannels(), 200);
    EXPECT_EQ(line, "tune.xm \"A Song With A Long Name\"  001/003 row 007  0:01/3:20  speed  6 bpm 125  vol 100%  "
                    "........ ######## mute     #.......");
}

// An empty song name is left out rather than shown as "".
TEST(XmplayStatusLine, AnEmptySongNameIsLeftOut) {
    StatusView view = FourChannels();
    view.song = "";
    EXPECT_EQ(FormatStatus(view, 200).rfind("tune.xm  001/003", 0), 0u) << FormatStatus(view, 200);
    EXPECT_EQ(FormatStatus(view, 60).rfind("tune.xm 001/003", 0), 0u) << FormatStatus(view, 60);
    EXPECT_EQ(FormatStatus(view, 200).find("\"\""), std::string::npos);
}

// One column per channel: silent '.', rising glyphs, 'm' for a muted channel; then tempo and volume go,
// then the compact form, then the channels. Room for the longest state ("[paused] [loop] pass 999") is
// kept at the end throughout.
TEST(XmplayStatusLine, NarrowsTheChannelsThenDropsFieldsThenTheChannels) {
    StatusView view = FourChannels();
    const std::string names = "tune.xm \"A Song With A Long Name\"";
    const std::string song = "A Song With A Long Name";
    const std::string rich = "001/003 row 007  0:01/3:20  speed  6 bpm 125  vol 100%";
    const std::string lean = "001/003 row 007  0:01/3:20";
    const std::string compact = "001/003 007 0:01/3:20";
    const size_t state = std::string("[paused] [loop] pass 999").size();
    const int32_t richFixed = static_cast<int32_t>(rich.size() + 6 + state);
    const int32_t leanFixed = static_cast<int32_t>(lean.size() + 6 + state);
    const int32_t compactFixed = static_cast<int32_t>(compact.size() + 3 + 1);
    const int32_t whole = static_cast<int32_t>(names.size());
    struct Case {
        int32_t columns;
        std::string expected;
    };
    const Case cases[] = {
        // Whole names and bars of three columns.
        {whole + richFixed + 15 + 1, names + "  " + rich + "  ... ### mut #.."},
        // One column short of bars of two: one column per channel.
        {whole + richFixed + 11, names + "  " + rich + "  .@m:"},
        // Names cut to make room for the channels, down to 20 columns.
        {20 + richFixed + 4 + 1, names.substr(0, 20) + "  " + rich + "  .@m:"},
        // Then tempo and volume go.
        {20 + richFixed + 4, names.substr(0, static_cast<size_t>(20 + richFixed - leanFixed - 1)) + "  " + lean + "  .@m:"},
        // Then the compact form: the song's name alone.
        {20 + leanFixed + 4, song.substr(0, static_cast<size_t>(20 + leanFixed - compactFixed - 1)) + " " + compact +
                                 " .@m:"},
        // Below that the channels go and the name takes the room.
        {20 + compactFixed + 4, song.substr(0, static_cast<size_t>(20 + 4 + 1)) + " " + compact},
        // Not even the position fits: the end is cut.
        {20, (" " + compact).substr(0, 19)},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatStatus(view, c.columns), c.expected) << c.columns;
    // Whatever the width, the line leaves the last column free and so never wraps.
    view.channels = XMSOLO_MAX_CHANNELS;
    view.paused = view.looping = true;
    view.pass = 999;
    for (int32_t columns = 1; columns <= 400; ++columns) {
        EXPECT_LT(FormatStatus(view, columns).size(), static_cast<size_t>(columns)) << columns;
    }
}

// At 80 columns a 32-channel song shows every channel, one column each, beside 20 columns of its name.
TEST(XmplayStatusLine, EightyColumnsHoldThirtyTwoChannelsAndTwentyOfTheName) {
    StatusView view = FourChannels();
    view.song = "Thirty-two channels of a long song name";
    view.channels = XMSOLO_MAX_CHANNELS;
    view.passFrames = XMSOLO_DEFAULT_RATE * 754;  // 12:34: a wider clock
    for (int32_t c = 0; c < XMSOLO_MAX_CHANNELS; ++c) view.levels[c] = static_cast<uint8_t>(c * 4);
    view.muted = 0x80000001u;
    const std::string line = FormatStatus(view, 80);
    ASSERT_LT(line.size(), 80u);
    EXPECT_EQ(line.substr(0, 20), view.song.substr(0, 20)) << line;
    const std::string cells = line.substr(line.size() - XMSOLO_MAX_CHANNELS);
    EXPECT_EQ(cells.front(), 'm') << line;
    EXPECT_EQ(cells.back(), 'm') << line;
    EXPECT_EQ(cells[1], ':') << line;
    EXPECT_EQ(cells[30], '@') << line;
    EXPECT_EQ(cells.find(' '), std::string::npos) << line;
    EXPECT_NE(line.find(" 0:01/12:34 "), std::string::npos) << line;
}

// Rows of three digits, a pause, looping and the pass change what a field says, never where anything
// stands: at every width the names, the fields and the channels stay in their columns, and the state
// comes and goes after them.
TEST(XmplayStatusLine, FieldsNeverShift) {
    StatusView base = FourChannels();
    base.passes = 3;
    base.channels = XMSOLO_MAX_CHANNELS;
    const StatusView plain = base;
    for (int32_t i = 0; i < 16; ++i) {
        StatusView view = base;
        view.row = (i & 1) != 0 ? 128 : 7;
        view.paused = (i & 2) != 0;
        view.looping = (i & 4) != 0;
        view.pass = view.looping ? 123 : 3;
        view.order = (i & 8) != 0 ? 2 : 1;
        view.bpm = (i & 1) != 0 ? 99 : 125;
        view.speed = (i & 2) != 0 ? 31 : 6;
        view.volumePercent = (i & 4) != 0 ? 5 : 100;
        for (int32_t columns : {80, 100, 120, 160, 200, 300}) {
            const std::string first = FormatStatus(plain, columns);
            const std::string line = FormatStatus(view, columns);
            // The plain line ends with its pass ("pass 1/3"); everything before it stays put.
            const size_t before = first.rfind("pass ") != std::string::npos ? first.rfind("pass ") : first.size();
            EXPECT_GE(line.size(), before) << columns << ": " << line;
            EXPECT_EQ(line.substr(0, 20), first.substr(0, 20)) << columns << ": " << line;
            const size_t channelsEnd = first.find_last_of(".:-=+*#@m", before);
            EXPECT_EQ(line.find_last_of(".:-=+*#@m", before), channelsEnd) << columns << ": " << line;
        }
    }
    // Paused, the whole name stays where the room allows it.
    StatusView paused = base;
    paused.paused = true;
    const std::string line = FormatStatus(paused, 160);
    EXPECT_NE(line.find("tune.xm \"A Song With A Long Name\""), std::string::npos) << line;
    EXPECT_NE(line.find("[paused] pass 1/3"), std::string::npos) << line;
    const std::string narrow = FormatStatus(paused, 80);
    EXPECT_EQ(narrow.substr(narrow.size() - 2), " P") << narrow;
}

TEST(XmplayStatusLine, LevelGlyphsRiseWithTheLevel) {
    StatusView view = FourChannels();
    view.muted = 0;
    // Each glyph from the first level that reaches it; the loudest two share the top one.
    const uint8_t levels[] = {0, 1, 19, 20, 38, 56, 75, 93, 111, 127};
    view.channels = static_cast<int32_t>(std::size(levels));
    std::copy(std::begin(levels), std::end(levels), view.levels);
    const std::string line = FormatStatus(view, 80);
    EXPECT_EQ(line.substr(line.size() - 10), ".::-=+*#@@") << line;
}

// The time is that of the pass heard, never more than one pass; the pass is told beside it.
TEST(XmplayStatusLine, TellsThePassWhenTheSongPlaysMoreThanOnce) {
    struct Case {
        bool looping;
        int32_t passes;
        int32_t pass;
        const char* expected;
    };
    const Case cases[] = {
        {false, 1, 1, "vol 100%  ........ ........ ........ ........"},
        {false, 3, 2, "vol 100%  ........ ........ ........ ........  pass 2/3"},
        {true, 1, 4, "vol 100%  ........ ........ ........ ........  [loop] pass 4"},
        {true, 3, 1, "vol 100%  ........ ........ ........ ........  [loop] pass 1"},
    };
    for (const Case& c : cases) {
        StatusView view = FourChannels();
        std::fill(std::begin(view.levels), std::end(view.levels), 0);
        view.muted = 0;
        view.looping = c.looping;
        view.passes = c.passes;
        view.pass = c.pass;
        const std::string line = FormatStatus(view, 300);
        EXPECT_EQ(line.substr(line.size() - std::strlen(c.expected)), c.expected) << line;
        EXPECT_NE(line.find(" 0:01/3:20 "), std::string::npos) << line;
    }
    StatusView paused = FourChannels();
    paused.paused = true;
    paused.passFrames = -1;
    const std::string line = FormatStatus(paused, 300);
    EXPECT_NE(line.find("0:01/?:??  speed  6 bpm 125  vol 100%  "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 10), "  [paused]") << line;
}

// The pattern view: rows around the one heard, the cells as wide as the width lets every channel be.
TEST(XmplayPatternView, ShowsTheRowsAroundTheOneHeardAsWideAsTheWidthAllows) {
    // Channel c at row r: note C-4 + r on even channels, nothing on odd ones; an effect on row 2.
    const CellReader read = [](int32_t row, int32_t channel, PatternCell* cell) {
        *cell = PatternCell{};
        if (channel % 2 == 0) {
            cell->note = static_cast<uint8_t>(49 + row);
            cell->instrument = 1;
            cell->volume = 0x40;
        }
        if (row == 2) {
            cell->effect = 0x0A;
            cell->parameter = 0x0F;
        }
        if (row == 3 && channel == 0) cell->note = 97;
        return true;
    };
    const std::vector<std::string> wide = FormatPatternRows(read, 4, 2, 2, 2, 0);
    ASSERT_EQ(wide.size(), 5u);
    EXPECT_EQ(wide[0], " 000|C-4 01 40 ...|... .. .. ...");
    EXPECT_EQ(wide[1], " 001|C#4 01 40 ...|... .. .. ...");
    EXPECT_EQ(wide[2], ">002|D-4 01 40 A0F|... .. .. A0F");
    EXPECT_EQ(wide[3], " 003|=== 01 40 ...|... .. .. ...");
    EXPECT_EQ(wide[4], "") << "no row 4: a blank line keeps the view's height";
    // Narrower: note and instrument, then the note alone, then as many channels as fit.
    struct Case {
        int32_t channels;
        int32_t columns;
        std::string expected;
    };
    const Case cases[] = {
        {2, 4 + 2 * 14 + 1, ">002|D-4 01 40 A0F|... .. .. A0F"},
        {2, 4 + 2 * 14, ">002|D-4 01|... .."},
        {2, 4 + 2 * 7, ">002|D-4|..."},
        {5, 4 + 2 * 4 + 1, ">002|D-4|..."},
        {5, 5, ">002"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatPatternRows(read, 4, c.channels, 2, 0, c.columns).at(0), c.expected) << c.columns;
    }
    // 32 channels at 80 columns: the note of each of the first fifteen, never wider than the terminal.
    const std::vector<std::string> eighty = FormatPatternRows(read, 64, XMSOLO_MAX_CHANNELS, 10, 3, 80);
    ASSERT_EQ(eighty.size(), 7u);
    for (const std::string& line : eighty) EXPECT_LT(line.size(), 80u) << line;
    EXPECT_EQ(eighty[3].substr(0, 13), ">010|A#4|...|");
}

// What a terminal sends for each key, as one read delivers it.
TEST(XmplayKeys, DecodesEachPress) {
    struct Case {
        std::string bytes;
        Key key;
        int32_t number;  // the channel for Key::Mute, the rows for the row keys
    };
    const Case cases[] = {
        {"q", Key::Quit, 0},           {"\x1b", Key::Quit, 0},          {" ", Key::Pause, 0},
        {"\x1b[C", Key::SeekForward, 0}, {"\x1b[D", Key::SeekBack, 0}, {"\x1bOC", Key::SeekForward, 0},
        {"\x1bOD", Key::SeekBack, 0},    {"\x1b[A", Key::NextOrder, 0}, {"\x1b[B", Key::PreviousOrder, 0},
        {"\x1b[1;2C", Key::NextOrder, 0}, {"\x1b[1;2D", Key::PreviousOrder, 0}, {"\x1b[1;5C", Key::SeekForward, 0},
        {"\x1b[1;2A", Key::NextOrder, 0}, {"v", Key::PatternView, 0},   {"\x1b[H", Key::None, 0},
        {"n", Key::NextFile, 0},       {"p", Key::PreviousFile, 0},      {"l", Key::Loop, 0},
        {"+", Key::VolumeUp, 0},       {"-", Key::VolumeDown, 0},        {"1", Key::Mute, 0},
        {"9", Key::Mute, 8},           {"0", Key::Mute, 9},              {"x", Key::None, 0},
        {"\x1bx", Key::None, 0},      {",", Key::PreviousRows, 1},       {".", Key::NextRows, 1},
        {"<", Key::PreviousRows, ROW_KEY_BIG_STEP}, {">", Key::NextRows, ROW_KEY_BIG_STEP},
    };
    for (const Case& c : cases) {
        const KeyPress press =
            DecodeKey(reinterpret_cast<const unsigned char*>(c.bytes.data()), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(press.key, c.key) << c.bytes;
        if (c.key == Key::Mute) {
            EXPECT_EQ(press.channel, c.number) << c.bytes;
        }
        if (c.key == Key::PreviousRows || c.key == Key::NextRows) {
            EXPECT_EQ(press.rows, c.number) << c.bytes;
        }
    }
}

// What the Windows console reports for each key-down: its virtual-key code and the character typed.
TEST(XmplayKeys, DecodesEachConsoleKey) {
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
        {CONSOLE_KEY_RIGHT, 0, Key::SeekForward, 0},   {CONSOLE_KEY_LEFT, 0, Key::SeekBack, 0},
        {CONSOLE_KEY_UP, 0, Key::NextOrder, 0},        {CONSOLE_KEY_DOWN, 0, Key::PreviousOrder, 0},
        {KEY_SHIFT, 0, Key::None, 0},
        {KEY_Q, 'q', Key::Quit, 0},                    {KEY_Q, 'Q', Key::Quit, 0},
        {KEY_SPACE, ' ', Key::Pause, 0},               {'N', 'n', Key::NextFile, 0},
        {'P', 'p', Key::PreviousFile, 0},              {'L', 'l', Key::Loop, 0},
        {KEY_OEM_PLUS, '+', Key::VolumeUp, 0},         {KEY_OEM_PLUS, '=', Key::VolumeUp, 0},
        {KEY_OEM_MINUS, '-', Key::VolumeDown, 0},               {KEY_1, '1', Key::Mute, 0},
        {KEY_0, '0', Key::Mute, 9},                    {'X', 'x', Key::None, 0},
        // Another layout types an Escape or a character beyond ASCII with some other key: no key of ours.
        {KEY_OEM_4, 0x1b, Key::None, 0},               {'E', EURO, Key::None, 0},
        {KEY_Q, 0x11, Key::None, 0},  // Ctrl+Q
        {0xbc, ',', Key::PreviousRows, 0},            {0xbe, '>', Key::NextRows, 0},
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
        {{"--mute", "+3", "a.xm"}, false, 2},
        {{"--loops", "+2", "a.xm"}, false, 2},
        {{"--start-order", " 1", "a.xm"}, false, 2},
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

// The render settings reach the options as given, under the same names xmrender takes.
TEST(XmplayCommandLine, TakesTheRenderSettings) {
    const char* argv[] = {"xmplay", "--stereo", "40", "--gain", "-6", "--interpolation", "sinc", "--no-ramping",
                          "--tempo", "1.5", "--pitch", "0.5", "a.xm"};
    const ParsedPlayCommandLine parsed = ParsePlayCommandLine(static_cast<int>(std::size(argv)), argv);
    ASSERT_TRUE(parsed.run);
    const RenderSettings& s = parsed.options.settings;
    EXPECT_EQ(s.separationPercent, 40);
    EXPECT_EQ(s.gainDb, -6.0);
    EXPECT_EQ(s.interpolation, XMSOLO_INTERPOLATION_SINC);
    EXPECT_FALSE(s.ramping);
    EXPECT_EQ(s.tempoFactor, 1.5);
    EXPECT_EQ(s.pitchFactor, 0.5);
    EXPECT_FALSE(s.mono);
    EXPECT_EQ(parsed.options.files, std::vector<std::string>{"a.xm"});
    const char* mono[] = {"xmplay", "--mono", "a.xm"};
    EXPECT_TRUE(ParsePlayCommandLine(3, mono).options.settings.mono);
    const char* plain[] = {"xmplay", "a.xm"};
    const RenderSettings defaults = ParsePlayCommandLine(2, plain).options.settings;
    EXPECT_EQ(defaults.separationPercent, 100);
    EXPECT_EQ(defaults.gainDb, 0.0);
    EXPECT_EQ(defaults.interpolation, XMSOLO_INTERPOLATION_LINEAR);
    EXPECT_TRUE(defaults.ramping);
    EXPECT_EQ(defaults.tempoFactor, 1.0);
    EXPECT_EQ(defaults.pitchFactor, 1.0);
}

// Every usage error, as the user sees it: exit status 2, a line that says what was wrong, then the usage.
TEST(XmplayCommandLine, EveryUsageErrorSaysWhatWasWrong) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{}, "xmplay: no file to play\n"},
        {{"--info"}, "xmplay: no file to play\n"},
        {{"--bogus", "a.xm"}, "xmplay: unknown option --bogus\n"},
        {{"a.xm", "--loops"}, "xmplay: --loops needs a whole number from 0 (without end) to 1000000, and none is given\n"},
        {{"a.xm", "--rate"}, "xmplay: --rate needs a rate in Hz from 8000 to 192000, and none is given\n"},
        {{"a.xm", "--mute"}, "xmplay: --mute needs channels from 1 to 32 such as 1,3,5-8, and none is given\n"},
        {{"a.xm", "--start-order"}, "xmplay: --start-order needs an order from 0 to 255, and none is given\n"},
        {{"--loops", "2x", "a.xm"}, "xmplay: --loops needs a whole number from 0 (without end) to 1000000, not '2x'\n"},
        {{"--rate", "7999", "a.xm"}, "xmplay: --rate needs a rate in Hz from 8000 to 192000, not '7999'\n"},
        {{"--start-order", "256", "a.xm"}, "xmplay: --start-order needs an order from 0 to 255, not '256'\n"},
        {{"--mute", "3-1", "a.xm"}, "xmplay: --mute needs channels from 1 to 32 such as 1,3,5-8, not '3-1'\n"},
        {{"--stereo", "250", "a.xm"}, "xmplay: --stereo needs a whole percent from 0 (both sides the same) to 200, not '250'\n"},
        {{"--gain", "+40", "a.xm"}, "xmplay: --gain needs decibels from -96 to 36, not '+40'\n"},
        {{"--interpolation", "spline", "a.xm"}, "xmplay: --interpolation needs none, linear, cubic or sinc, not 'spline'\n"},
        {{"--tempo", "20", "a.xm"}, "xmplay: --tempo needs a factor from 0.0625 (1/16) to 16, not '20'\n"},
        {{"a.xm", "--pitch"}, "xmplay: --pitch needs a factor from 0.0625 (1/16) to 16, and none is given\n"},
        {{"--stereo", "0", "--mono", "a.xm"}, "xmplay: --mono and --stereo exclude each other\n"},
    };
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    for (const Case& c : cases) {
        const ProgramRun run = RunXmplay(c.args, folder.path);
        std::string args;
        for (const std::string& a : c.args) args += " " + a;
        EXPECT_EQ(run.exitCode, 2) << args;
        EXPECT_EQ(run.out, "") << args;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << args << ": " << run.err;
        EXPECT_NE(run.err.find("\nusage: xmplay "), std::string::npos) << args << ": " << run.err;
    }
}

TEST(XmplayInfo, DescribesTheSong) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string song = folder.Write("song.xm", NamedSong());
    const ProgramRun run = RunXmplay({"--info", song}, folder.path);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string size = "Size:        " + std::to_string(NamedSong().size()) + " bytes\n";
    for (const char* line : {"Name:        Harbour Test\n", "Tracker:     xmsolo writer\n", size.c_str(),
                             "Channels:    6\n", "Orders:      1 (restart at 0)\n", "Patterns:    1\n",
                             "Speed/BPM:   6/125\n", "Duration:    0:07.680\n",
                             "Instruments: 2 (2 with a name or samples)\n", "    1 square lead\n",
                             "        sample 1: words from the author\n", "    2 warm pad\n"}) {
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
    const ProgramRun run = RunXmplay({"--info", "missing.xm", junk, ".", song}, folder.path);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("Name:        Harbour Test\n"), std::string::npos) << run.out;
    // The system's words where it refused the file, the library's where the file is no song.
    for (const std::string& line : {"xmplay: missing.xm: " + std::string(std::strerror(ENOENT)) + "\n",
                                   std::string("xmplay: junk.xm: not an XM module\n"),
                                   "xmplay: .: " + std::string(std::strerror(EISDIR)) + "\n"}) {
        EXPECT_NE(run.err.find(line), std::string::npos) << line << " in " << run.err;
    }
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;

    const ProgramRun usage = RunXmplay({"--mute", "99", song}, folder.path);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage: xmplay"), std::string::npos) << usage.err;
    EXPECT_EQ(usage.out, "");
}

}  // namespace
