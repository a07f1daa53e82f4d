// Runs the built xmrender as a separate process in a temporary folder of the test's own, with the
// standard streams, limits and privileges a case asks for, and a time bound that catches a hang.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct RunSetup {
    RunSetup(std::vector<std::string> arguments, std::string workingFolder)
        : args(std::move(arguments)), folder(std::move(workingFolder)) {}
    std::vector<std::string> args;  // after the program name
    std::string folder;             // working folder
    int stdinFd = -1;               // -1: /dev/null
    int drainFd = -1;               // a FIFO's read end to empty while the program runs, or -1
    uint64_t fileSizeLimit = 0;     // bytes a file may grow to, 0: no limit
    bool fileSizeSignal = false;    // going past it raises SIGXFSZ, which ends the program (else EFBIG)
    int ignoredSignal = 0;          // a signal the program is started with ignored (as nohup does)
    uint64_t addressSpaceLimit = 0; // bytes of address space, 0: no limit
    // The program runs without root's power to write where the permission bits forbid it.
    bool obeyPermissions = false;
    // A folder (mode 0555) the program must find unwritable (implies obeyPermissions); the run is
    // refused (setupRefused) when this machine cannot make it so.
    std::string unwritableFolder;
    double timeoutSeconds = 60.0;
    int interruptSignal = 0;          // sent once interruptAfterSeconds have passed, if not 0
    double interruptAfterSeconds = 0.0;
    std::vector<std::string> environment;  // NAME=value entries added to the program's environment
};

struct RunResult {
    int exitCode = -1;     // -1 when ended by a signal or killed for the time bound
    int signal = 0;        // the signal that ended it, if any
    bool timedOut = false;
    bool setupRefused = false;  // the child could not take the limits or privileges asked for
    std::string out;       // standard output
    std::string err;       // standard error
    std::string drained;   // what was read from drainFd
    double seconds = 0.0;  // wall-clock time of the run
};

RunResult RunXmrender(const RunSetup& setup);

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
// Names in a folder, sorted, without "." and "..".
std::vector<std::string> FolderEntries(const std::string& path);
// A human-readable description of how the run ended, for failure messages.
std::string Describe(const RunResult& result);
