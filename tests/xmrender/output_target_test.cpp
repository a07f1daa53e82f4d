// Where `xmrender -o PATH` writes, over every kind of thing PATH can name: a regular file is replaced
// only when the render is complete and keeps its permissions, links lead to the file they name, devices
// and FIFOs are written in place and stay what they are, and a path that cannot be written is refused
// with the reason and leaves nothing behind.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/xmrender/run_tool.h"
#include "tools/xmrender/output_file.h"
#include "tests/xmrender/wav_expect.h"

namespace {

// This is passed as --seconds to every case; a quarter second matches RENDER_FRAMES = RATE / 4
// below.
const char* const RENDER_SECONDS = "0.25";
// Each case first asserts that RawRender holds exactly this many frames of FRAME_BYTES each.
constexpr int64_t RENDER_FRAMES = RATE / 4;
// Long enough to be still rendering when interrupted, on any machine (about 10 s at 300 times real time).
const char* const LONG_RENDER_SECONDS = "3000";
// The interrupt comes this long after the start, far before a 3000 s render can end.
constexpr double INTERRUPT_AFTER_SECONDS = 0.5;
// These contents can never equal a render, so reading them back proves the file was not replaced.
const std::string OLD_CONTENTS = "old contents, not a render";
// The limit is below the WAV size, so the write fails partway: with "File too large", or with
// SIGXFSZ when fileSizeSignal is set.
constexpr uint64_t SMALL_FILE_LIMIT = 20000;  // bytes: the render's WAV is 44144
// A fresh file would not get this mode, so finding it after a replacement shows the old file's
// permissions were kept.
constexpr mode_t KEPT_MODE = 0600;
constexpr mode_t LINKED_MODE = 0640;
constexpr mode_t NEW_MODE = 0644;  // 0666 under the umask the runner sets (022)
// This folder has no write bit, so nothing can be created in it when permission bits apply.
constexpr mode_t LOCKED_MODE = 0555;
// A read-only file is refused only when obeyPermissions makes the run bound by permission bits.
constexpr mode_t READ_ONLY_MODE = 0444;
// This is the size of the canonical PCM WAV header before the samples.
constexpr size_t WAV_HEADER_BYTES = 44;
// On Linux, the memory devices have major number 1; /dev/null is minor 3 and /dev/full is minor 7.
constexpr unsigned MEMORY_DEVICES = 1, NULL_MINOR = 3, FULL_MINOR = 7;

// The samples of the render, as the program writes them raw to standard output.
const std::string& RawRender() {
    // A function-local static is built once, on first use, and every case compares against that
    // one render. EXPECT is used instead of ASSERT because ASSERT cannot be used in a lambda that
    // returns a value.
    static const std::string pcm = [] {
        TempFolder folder;
        const RunResult r = RunXmrender({{"--quiet", "--seconds", RENDER_SECONDS, "-o", "-"}, folder.path()});
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        return r.out;
    }();
    return pcm;
}

// lstat reports a symbolic link's own mode, not its target's. If lstat fails, the zeroed stat
// gives 0, which no S_IS test accepts.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode;
}

// readlink adds no terminator, so the string is built from the returned length. The result is
// empty when the path is not a link.
std::string LinkText(const std::string& path) {
    char text[4096];
    const ssize_t n = readlink(path.c_str(), text, sizeof text);
    return n < 0 ? std::string() : std::string(text, static_cast<size_t>(n));
}

// chmod after writing sets the mode exactly, whatever the umask did at creation.
void MakeFile(const std::string& path, mode_t mode) {
    WriteWholeFile(path, OLD_CONTENTS);
    chmod(path.c_str(), mode);
}

// What a case sets up beyond the path it passes to -o.
struct Prepared {
    // Only the target is required; every other field defaults to a plain run with no extra setup.
    explicit Prepared(std::string path) : target(std::move(path)) {}
    std::string target;            // the -o argument, relative to the folder
    std::string input;             // the song file to render (in the folder), or empty: the embedded song
    bool force = false;            // --force: an existing file may be replaced
    std::string skip;              // why this machine cannot make the case, or empty
    // This is the read end of the FIFO for the runner to drain, or -1 for none. The test closes it
    // after the run.
    int drainFd = -1;              // a FIFO's reader
    // This is SMALL_FILE_LIMIT in the write-failure cases and zero in the rest; it is copied into
    // RunSetup as is.
    uint64_t fileSizeLimit = 0;
    // When the runner cannot bind the program by permission bits, the case is skipped instead of
    // failed.
    bool obeyPermissions = false;
    // A folder the runner is told is unwritable. An empty string means none, and it triggers the
    // same skip as obeyPermissions.
    std::string unwritableFolder;
};

// The two hooks are plain function pointers, so the captureless lambdas in the table convert to
// them. prepare builds the folder, and check inspects it after the run.
struct TargetCase {
    const char* name;
    Prepared (*prepare)(const TempFolder& f);
    int exitCode;
    const char* reason;  // expected in the message when refused (a strerror text), else null
    void (*check)(const TempFolder& f, const RunResult& r);
};

// Making a character device needs privilege. When mknod fails, the reason is recorded and the case
// is skipped, not failed.
Prepared DeviceNode(const TempFolder& f, const char* name, unsigned minor) {
    Prepared p{name};
    if (mknod((f / name).c_str(), S_IFCHR | 0666, makedev(MEMORY_DEVICES, minor)) != 0)
        p.skip = std::string("cannot make a device node in the temporary folder (") + std::strerror(errno) +
                 "); the device case needs root";
    return p;
}

// Forced takes and returns by value, so it wraps a constructor call directly, as in
// Forced(Prepared{"kept.wav"}).
Prepared Forced(Prepared p) {
    p.force = true;
    return p;
}

// The embedded song's file, as the input the program renders.
Prepared WithSongFile(const TempFolder& f, Prepared p) {
    // The input is given by its name relative to the folder, which the output cases compare
    // against their target.
    WriteWholeFile(f / "song.xm", ReadWholeFile(XMSOLO_SOURCE_DIR "/assets/song.xm"));
    p.input = "song.xm";
    return p;
}

// The same inode and a link count of 2 mean both names still share one file, so the program wrote
// into it instead of putting a new file under one name.
void ExpectLinked(const TempFolder& f, const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    stat((f / a).c_str(), &sa);
    stat((f / b).c_str(), &sb);
    EXPECT_EQ(sa.st_ino, sb.st_ino) << "the hard link was broken";
    EXPECT_EQ(sa.st_nlink, 2u);
}

void ExpectDevice(const std::string& path, unsigned minor) {
    struct stat st {};
    // This is asserted first, because a removed node would make the other checks meaningless.
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path << " is gone";
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << path << " is no longer a character device";
    // The node must still name the same device, not just be some character device.
    EXPECT_EQ(st.st_rdev, makedev(MEMORY_DEVICES, minor));
}

const TargetCase CASES[] = {
    {"NewFile", [](const TempFolder&) { return Prepared{"new.wav"}; }, 0, nullptr,
     [](const TempFolder& f, const RunResult&) {
         // Only the new file is there: no temporary file is left beside it.
         EXPECT_EQ(FolderEntries(f.path()), std::vector<std::string>{"new.wav"});
         EXPECT_TRUE(S_ISREG(ModeOf(f / "new.wav")));
         // A new file gets the default creation mode, not a mode copied from anything.
         EXPECT_EQ(ModeOf(f / "new.wav") & 07777, NEW_MODE);
         EXPECT_EQ(ReadWholeFile(f / "new.wav"), WavAround(RawRender()));
     }},
    {"ExistingFileKeepsMode600",
     [](const TempFolder& f) {
         MakeFile(f / "kept.wav", KEPT_MODE);
         return Forced(Prepared{"kept.wav"});
     },
     0, nullptr,
     [](const TempFolder& f, const RunResult&) {
         EXPECT_EQ(FolderEntries(f.path()), std::vector<std::string>{"kept.wav"});
         // The replacement keeps the old file's 0600.
         EXPECT_EQ(ModeOf(f / "kept.wav") & 07777, KEPT_MODE);
         EXPECT_EQ(ReadWholeFile(f / "kept.wav"), WavAround(RawRender()));
     }},
    {"SymlinkChainWritesTheFileItNames",
     [](const TempFolder& f) {
         // link.wav -> sub/mid.wav -> real.wav, the last relative to sub/.
         mkdir((f / "sub").c_str(), 0755);
         MakeFile(f / "sub/real.wav", LINKED_MODE);
         symlink("real.wav", (f / "sub/mid.wav").c_str());
         symlink("sub/mid.wav", (f / "link.wav").c_str());
         return Forced(Prepared{"link.wav"});
     },
     0, nullptr,
     [](const TempFolder& f, const RunResult&) {
         // Both links still exist, and their text is unchanged, so only the final file was
         // written.
         EXPECT_EQ(FolderEntries(f.path()), (std::vector<std::string>{"link.wav", "sub"}));
         EXPECT_EQ(FolderEntries(f / "sub"), (std::vector<std::string>{"mid.wav", "real.wav"}));
         EXPECT_EQ(LinkText(f / "link.wav"), "sub/mid.wav");
         EXPECT_EQ(LinkText(f / "sub/mid.wav"), "real.wav");
         EXPECT_EQ(ModeOf(f / "sub/real.wav") & 07777, LINKED_MODE);
         EXPECT_EQ(ReadWholeFile(f / "sub/real.wav"), WavAround(RawRender()));
     }},
    {"DanglingSymlinkCreatesItsTarget",
     [](const TempFolder& f) {
         mkdir((f / "sub").c_str(), 0755);
         // The link names a file that does not exist yet, so the program must create sub/made.wav
         // through it.
         symlink("sub/made.wav", (f / "link.wav").c_str());
         return Prepared{"link.wav"};
     },
     0, nullptr,
     [](const TempFolder& f, const RunResult&) {
         EXPECT_EQ(LinkText(f / "link.wav"), "sub/made.wav");
         EXPECT_EQ(FolderEntries(f / "sub"), std::vector<std::string>{"made.wav"});
         // The file made through the link gets the same mode as any new file.
         EXPECT_EQ(ModeOf(f / "sub/made.wav") & 07777, NEW_MODE);
         EXPECT_EQ(ReadWholeFile(f / "sub/made.wav"), WavAround(RawRender()));
     }},
    {"HardLinkStaysLinked",
     [](const TempFolder& f) {
         MakeFile(f / "a.wav", LINKED_MODE);
         link((f / "a.wav").c_str(), (f / "b.wav").c_str());
         return Forced(Prepared{"a.wav"});
     },
     0, nullptr,
     [](const TempFolder& f, const RunResult&) {
         EXPECT_EQ(FolderEntries(f.path()), (std::vector<std::string>{"a.wav", "b.wav"}));
         struct stat a {}, b {};
         stat((f / "a.wav").c_str(), &a);
         stat((f / "b.wav").c_str(), &b);
         EXPECT_EQ(a.st_ino, b.st_ino) << "the hard link was broken";
         EXPECT_EQ(a.st_nlink, 2u);
         EXPECT_EQ(a.st_mode & 07777, LINKED_MODE);
         // Reading b.wav, the other name, shows the render, so the write reached the shared file.
         EXPECT_EQ(ReadWholeFile(f / "b.wav"), WavAround(RawRender()));
     }},
    {"FifoWithReaderGetsTheStream",
     [](const TempFolder& f) {
         Prepared p{"pipe"};
         mkfifo((f / "pipe").c_str(), 0644);
         // Opened before the program starts, so its open for writing finds a reader.
         p.drainFd = open((f / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
         return p;
     },
     0, nullptr,
     [](const TempFolder& f, const RunResult& r) {
         EXPECT_EQ(FolderEntries(f.path()), std::vector<std::string>{"pipe"});
         EXPECT_TRUE(S_ISFIFO(ModeOf(f / "pipe"))) << "the FIFO was replaced";
         // The runner's drained bytes are compared with StreamingWavAround of the samples, the
         // form expected for a stream, not WavAround.
         EXPECT_EQ(r.drained, StreamingWavAround(RawRender()));
     }},
    {"CharacterDeviceWrittenInPlace", [](const TempFolder& f) { return DeviceNode(f, "null", NULL_MINOR); }, 0,
     nullptr,
     [](const TempFolder& f, const RunResult&) {
         EXPECT_EQ(FolderEntries(f.path()), std::vector<std::string>{"null"});
         ExpectDevice(f / "null", NULL_MINOR);
     }},
    {"FullDeviceRefusedAndKept", [](const TempFolder& f) { return DeviceNode(f, "full", FULL_MINOR); }, 1,
     "No space left on device",
     [](const TempFolder& f, const RunResult&) {
         EXPECT_EQ(FolderEntries(f.path()), std::vector<std::string>{"full"});
         ExpectDevice(f / "full", FULL_MINOR);
     }},
    {"DirectoryRefusedWithReason",
     [](const TempFolder& f) {
         // A directory in the target's place makes the open fail with EISDIR.
         mkdir((f / "out.wav").c_str(), 0755);
         return Prepared{"out.wav"};
     },
     1, "Is a directory",
     [](const TempFolder& f, const RunResult&) {
         EXPECT_EQ(FolderEntries(f.path()), std::vector<std::string>{"out.wav"});
         EXPECT_TRUE(S_ISDIR(ModeOf(f / "out.wav")));
         // Nothing may be written inside the directory either.
         EXPECT_TRUE(FolderEntries(f / "out.wav").empty());
     }},
    {"UnwritableFolderRefusedNothingLeft",
     [](const TempFolder& f) {
         mkdir((f / "locked").c_str(), LOCKED_MODE);
         // chmod sets 0555 exactly, whatever the umask did to mkdir's mode.
         chmod((f / "locked").c_str(), LOCKED_MODE);
         Prepared p{"locked/out.wav"};
         p.unwritableFolder = f / "locked";
         return p;
     },
     1, "Permission denied",
     [](const TempFolder& f, const RunResult&) { EXPECT_TRUE(FolderEntries(f / "locked").empty()); }},
    {"ReadOnlyFileRefusedAndKept",
     [](const TempFolder& f) {
         MakeFile(f / "kept.wav", READ_ONLY_MODE);
         Prepared p = Forced(Prepared{"kept.wav"});
         // Without permission bits applied, the 0444 file would be writable and the case would not
         // be refused.
         p.obeyPermissions = true;
         return p;
     },
     1, "Permission denied",
     [](const TempFolder& f, const RunResult&) {
         EXPECT_EQ(FolderEntries(f.path()), std::vector<std::string>{"kept.wav"});
         EXPECT_EQ(ReadWholeFile(f / "kept.wav"), OLD_CONTENTS);
         EXPECT_EQ(ModeOf(f / "kept.wav") & 07777, READ_ONLY_MODE);
     }},
    {"MissingFolderRefused", [](const TempFolder&) { return Prepared{"nowhere/out.wav"}; }, 1,
     "No such file or directory",
     [](const TempFolder& f, const RunResult&) { EXPECT_TRUE(FolderEntries(f.path()).empty()); }},
    {"WriteFailureKeepsTheOldFile",
     [](const TempFolder& f) {
         MakeFile(f / "kept.wav", KEPT_MODE);
         Prepared p = Forced(Prepared{"kept.wav"});
         // The render grows past the limit partway through. Because the file is replaced only when
         // the render is complete, the old contents must survive.
         p.fileSizeLimit = SMALL_FILE_LIMIT;
         return p;
     },
     1, "File too large",
     [](const TempFolder& f, const RunResult&) {
         EXPECT_EQ(FolderEntries(f.path()), std::vector<std::string>{"kept.wav"});
         EXPECT_EQ(ReadWholeFile(f / "kept.wav"), OLD_CONTENTS);
         EXPECT_EQ(ModeOf(f / "kept.wav") & 07777, KEPT_MODE);
     }},
    {"SymlinkLoopRefused",
     [](const TempFolder& f) {
         // a and b name each other, so resolving either fails with ELOOP.
         symlink("b", (f / "a").c_str());
         symlink("a", (f / "b").c_str());
         return Prepared{"a"};
     },
     1, "Too many levels of symbolic links",
     [](const TempFolder& f, const RunResult&) {
         EXPECT_EQ(FolderEntries(f.path()), (std::vector<std::string>{"a", "b"}));
         EXPECT_EQ(LinkText(f / "a"), "b");
         EXPECT_EQ(LinkText(f / "b"), "a");
     }},
    {"ExistingFileRefusedWithoutForce",
     [](const TempFolder& f) {
         MakeFile(f / "kept.wav", KEPT_MODE);
         return Prepared{"kept.wav"};
     },
     1, "give --force",
     [](const TempFolder& f, const RunResult&) {
         EXPECT_EQ(FolderEntries(f.path()), std::vector<std::string>{"kept.wav"});
         EXPECT_EQ(ReadWholeFile(f / "kept.wav"), OLD_CONTENTS);
     }},
    {"InputItselfRefusedEvenWithForce",
     [](const TempFolder& f) { return WithSongFile(f, Forced(Prepared{"song.xm"})); }, 1, "is the input file",
     [](const TempFolder& f, const RunResult&) {
         // The input itself is not overwritten, and no output file appears beside it.
         EXPECT_EQ(FolderEntries(f.path()), std::vector<std::string>{"song.xm"});
         EXPECT_EQ(ReadWholeFile(f / "song.xm"), ReadWholeFile(XMSOLO_SOURCE_DIR "/assets/song.xm"));
     }},
    {"InputThroughALinkRefusedEvenWithForce",
     [](const TempFolder& f) {
         Prepared p = WithSongFile(f, Forced(Prepared{"out.wav"}));
         // out.wav leads to song.xm, so the program must find the input through the link, not only
         // by comparing names.
         symlink("song.xm", (f / "out.wav").c_str());
         return p;
     },
     1, "is the input file",
     [](const TempFolder& f, const RunResult&) {
         EXPECT_EQ(FolderEntries(f.path()), (std::vector<std::string>{"out.wav", "song.xm"}));
         EXPECT_EQ(ReadWholeFile(f / "song.xm"), ReadWholeFile(XMSOLO_SOURCE_DIR "/assets/song.xm"));
     }},
    {"HardLinkKeptWholeWhenTheRenderFails",
     [](const TempFolder& f) {
         MakeFile(f / "a.wav", LINKED_MODE);
         link((f / "a.wav").c_str(), (f / "b.wav").c_str());
         Prepared p = Forced(Prepared{"a.wav"});
         p.fileSizeLimit = SMALL_FILE_LIMIT;
         return p;
     },
     1, "File too large",
     [](const TempFolder& f, const RunResult&) {
         EXPECT_EQ(FolderEntries(f.path()), (std::vector<std::string>{"a.wav", "b.wav"}));
         // A failed render must neither break the link nor leave the shared file half-written.
         ExpectLinked(f, "a.wav", "b.wav");
         EXPECT_EQ(ReadWholeFile(f / "b.wav"), OLD_CONTENTS);
     }},
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class OutputTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(OutputTarget, WritesOrRefusesAsExpected) {
    const TargetCase& c = GetParam();
    // If the reference render has the wrong length, every comparison below is meaningless, so the
    // test stops here.
    ASSERT_EQ(RawRender().size(), static_cast<size_t>(RENDER_FRAMES * FRAME_BYTES));
    TempFolder folder;
    const Prepared p = c.prepare(folder);
    // A case this machine cannot build is skipped before anything runs.
    if (!p.skip.empty()) GTEST_SKIP() << p.skip;
    RunSetup setup{{"--quiet", "--seconds", RENDER_SECONDS, "-o", p.target}, folder.path()};
    // --force and the input are appended after -o and its target.
    if (p.force) setup.args.push_back("--force");
    if (!p.input.empty()) setup.args.push_back(p.input);
    setup.drainFd = p.drainFd;
    setup.fileSizeLimit = p.fileSizeLimit;
    setup.obeyPermissions = p.obeyPermissions;
    setup.unwritableFolder = p.unwritableFolder;
    const RunResult r = RunXmrender(setup);
    // The FIFO's reader is closed only after the run, so the program's writes always had a reader.
    if (p.drainFd >= 0) close(p.drainFd);
    // A refused setup only matters for the cases that need permission bits; for those it becomes a
    // skip.
    if (r.setupRefused && (p.obeyPermissions || !p.unwritableFolder.empty()))
        GTEST_SKIP() << "cannot run the program bound by permission bits here (dropping root's override failed)";
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
    if (c.reason != nullptr) {
        // A refusal must give both the system's reason and the path, as the next check requires.
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << "the message does not name the reason: " << r.err;
        EXPECT_NE(r.err.find(p.target), std::string::npos) << "the message does not name the path: " << r.err;
    } else {
        EXPECT_EQ(r.err, "") << "--quiet prints nothing on success";
    }
    c.check(folder, r);
}

// Any signal that ends the program during a long render (Ctrl+C, kill, a timer, a user signal, the file
// size limit): it ends by the signal as usual, and the file it was about to replace is left as it was,
// with no temporary file beside it.
TEST(XmrenderInterrupted, SignalLeavesOldFileAndNoTemporary) {
    // SIGXFSZ is not sent by the test: the system raises it when the render grows past the file
    // size limit.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGXFSZ}) {
        SCOPED_TRACE(strsignal(signal));
        TempFolder folder;
        MakeFile(folder / "kept.wav", KEPT_MODE);
        RunSetup setup{{"--quiet", "--force", "--seconds", LONG_RENDER_SECONDS, "-o", "kept.wav"}, folder.path()};
        if (signal == SIGXFSZ) {
            setup.fileSizeLimit = SMALL_FILE_LIMIT;  // the system sends it once the render grows past this
            setup.fileSizeSignal = true;
        } else {
            setup.interruptSignal = signal;
            setup.interruptAfterSeconds = INTERRUPT_AFTER_SECONDS;
        }
        const RunResult r = RunXmrender(setup);
        // r.signal is the signal that ended the child. An exit code in its place means the program
        // handled the signal and exited.
        EXPECT_EQ(r.signal, signal) << Describe(r) << " (it should still end by the signal, after "
                                    << INTERRUPT_AFTER_SECONDS << " s; the render takes longer)";
        // Only the old file is left: the temporary file is gone and the old contents are intact.
        EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"kept.wav"});
        EXPECT_EQ(ReadWholeFile(folder / "kept.wav"), OLD_CONTENTS);
    }
}

// Started with hang-up ignored (nohup, a background job), it stays ignored: the render completes.
TEST(XmrenderInterrupted, InheritedIgnoreIsKept) {
    TempFolder folder;
    RunSetup setup{{"--quiet", "--seconds", "120", "-o", "out.wav"}, folder.path()};
    // The child starts with SIGHUP ignored, and then the same signal is sent 0.05 s in.
    setup.ignoredSignal = SIGHUP;
    setup.interruptSignal = SIGHUP;
    setup.interruptAfterSeconds = 0.05;
    const RunResult r = RunXmrender(setup);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    // The full 120 s was written: 44 header bytes plus 120 * RATE frames.
    EXPECT_EQ(ReadWholeFile(folder / "out.wav").size(), WAV_HEADER_BYTES + size_t{120} * RATE * FRAME_BYTES);
}

// Where the system cannot make a file without a name, the temporary file is named beside the target;
// a signal that ends the program removes it, one the program was started with ignored stays ignored.
TEST(XmrenderOutputFileDeathTest, NamedTemporaryRemovedBySignal) {
    // Each signal is raised inside the death-test child, with anonymous temporaries turned off, so
    // the temporary file has a name in the folder.
    for (const int signal : {SIGUSR1, SIGALRM, SIGXFSZ}) {
        SCOPED_TRACE(strsignal(signal));
        TempFolder folder;
        const std::string target = folder / "out.wav";
        // std::_Exit ends the child without running destructors, so only the signal path can
        // remove the temporary file. The one entry seen before raise is that temporary file.
        EXPECT_EXIT(
            {
                OutputRules rules;
                rules.allowAnonymousTemp = false;
                OutputFile out;
                if (!OutputOpen(&out, target, rules) || !OutputWrite(&out, "RIFF", 4)) std::_Exit(1);
                if (FolderEntries(folder.path()).size() != 1) std::_Exit(2);  // the named temporary file
                raise(signal);
                std::_Exit(3);
            },
            testing::KilledBySignal(signal), "");
        // After the child is killed, the folder is empty, so the named temporary file was removed.
        EXPECT_TRUE(FolderEntries(folder.path()).empty());
    }
    TempFolder folder;
    // SIGUSR2 is ignored before the file is opened, so raising it does nothing, and the commit
    // then succeeds.
    EXPECT_EXIT(
        {
            signal(SIGUSR2, SIG_IGN);
            OutputRules rules;
            rules.allowAnonymousTemp = false;
            OutputFile out;
            if (!OutputOpen(&out, folder / "out.wav", rules)) std::_Exit(1);
            raise(SIGUSR2);
            std::_Exit(OutputCommit(&out) ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
    // The committed file is the only entry: no temporary file is left beside it.
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"out.wav"});
}

// Each case is named after its row, for example
// Xmrender/OutputTarget.WritesOrRefusesAsExpected/FifoWithReaderGetsTheStream.
INSTANTIATE_TEST_SUITE_P(Xmrender, OutputTarget, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

}  // namespace
