// Writing the render to a path the way a user expects from a command-line tool:
//  - a regular file (new or existing, reached directly or through symbolic links) is written to a
//    temporary file in the same folder and renamed over it only when everything was written, so a
//    failed render leaves the old file (or nothing) behind; the replacement keeps the old file's
//    permission bits and owner;
//  - a target that is not a regular file (character device, FIFO, socket) or a regular file with more
//    than one hard link is written in place, so the device stays a device and the links stay links;
//  - a folder, a file the user may not write, or a folder where nothing can be created, is refused
//    with the system's reason.
// Usage: OutputOpen, then OutputWrite as often as needed (OutputWriteAt for a header once known), then
// OutputCommit or OutputAbort.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>

struct OutputFile {
    int fd = -1;
    std::string path;       // as the user named it, for messages
    std::string target;     // the file finally written: the path with its symbolic links followed
    std::string tempPath;   // empty when writing in place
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
bool OutputOpen(OutputFile* out, const std::string& path);

// Appends bytes. False (and out->failed) when not every byte was written.
bool OutputWrite(OutputFile* out, const void* data, size_t size);

// Rewrites bytes at offset, for a header whose sizes are known only at the end. Only when seekable.
bool OutputWriteAt(OutputFile* out, off_t offset, const void* data, size_t size);

// Finishes: flushes, gives a replacement the old file's permission bits and renames it over the
// target. False with out->error set when any step (or an earlier write) failed; nothing is left
// behind then.
bool OutputCommit(OutputFile* out);

// Gives up: closes, and removes the temporary file if there is one. The target is untouched when it
// was being replaced; a target written in place keeps what was written.
void OutputAbort(OutputFile* out);
