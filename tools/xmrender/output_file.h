// Writing the render to a path the way a user expects from a command-line tool:
//  - a regular file (new, or existing when the caller allows replacing it, reached directly or through
//    symbolic links) is written to a temporary file in the same folder first, and only a complete
//    render takes its place, so a failed or interrupted render leaves the old file (or nothing) behind.
//    A file with one name is replaced by renaming over it, keeping its permission bits and owner; the
//    old data is flushed to disk first so that a crash cannot lose both. A file with more hard links is
//    overwritten in place from the finished temporary file (after reserving the space), so every name
//    keeps seeing the same file;
//  - the temporary file has no name where the system allows it (it vanishes with the process, however
//    the process ends); elsewhere it is named FILE.partial-XXXXXX and removed on every signal that
//    ends the program, except those the program was started with ignored, which stay ignored;
//  - a target that is not a regular file (character device, FIFO, socket) is written in place, so the
//    device stays a device;
//  - a folder, one of the program's own input files, a file the user may not write, or a folder where
//    nothing can be created, is refused with the reason.
// Usage: OutputOpen, then OutputWrite as often as needed (OutputWriteAt for a header once known), then
// OutputCommit or OutputAbort.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// A file by its identity, after following links: what "the same file" means.
struct FileIdentity {
    dev_t device;
    ino_t inode;
};

// What OutputOpen may do to an existing regular file.
struct OutputRules {
    bool replaceExisting = false;       // --force: replace an existing regular file
    std::vector<FileIdentity> inputs;   // never written, whatever else is allowed
    bool allowAnonymousTemp = true;     // false: always a named temporary file (for tests of that path)
};

struct OutputFile {
    int fd = -1;
    std::string path;       // as the user named it, for messages
    std::string target;     // the file finally written: the path with its symbolic links followed
    std::string tempPath;   // the named temporary file, or empty
    bool tempAnonymous = false;  // the temporary file has no name until it is committed
    bool throughTemp = false;    // written to a temporary file (named or not), not in place
    bool hardLinked = false;     // the target has more names: overwritten in place once complete
    bool seekable = false;  // OutputWriteAt can rewrite earlier bytes
    bool failed = false;    // a write failed; commit will refuse
    std::string error;      // why the last call failed: "cannot write: <reason>" and the like
    // What a replacement carries over from the file it replaces (a new file: the mode alone).
    bool replacesFile = false;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

// Opens path for writing (see above). False with out->error set when it cannot.
bool OutputOpen(OutputFile* out, const std::string& path, const OutputRules& rules = OutputRules{});

// The identity of the file path names (links followed); false when it cannot be found.
bool IdentityOf(const std::string& path, FileIdentity* identity);

// Appends bytes. False (and out->failed) when not every byte was written.
bool OutputWrite(OutputFile* out, const void* data, size_t size);

// Rewrites bytes at offset, for a header whose sizes are known only at the end. Only when seekable.
bool OutputWriteAt(OutputFile* out, off_t offset, const void* data, size_t size);

// Finishes: gives a replacement the old file's permission bits and puts it in place (see above), with
// the signals that end the program held back meanwhile. False with out->error set when any step (or an
// earlier write) failed; no temporary file is left behind then.
bool OutputCommit(OutputFile* out);

// Gives up: closes, and removes the temporary file if there is one. The target is untouched when it
// was being replaced; a target written in place keeps what was written.
void OutputAbort(OutputFile* out);
