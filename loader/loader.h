// The XM loader and unloader.
#pragma once
#include "loader/module.h"
#include "loader/stream.h"

// Why a file was refused.
enum LoadError : int32_t {
    LOAD_OK = 0,
    LOAD_NOT_XM,                   // no XM signature
    LOAD_TRUNCATED,                // the file ends before the data it announces
    LOAD_DAMAGED,                  // a size field no XM file can have
    LOAD_UNSUPPORTED_CHANNELS,     // no channels, or more than 32
    LOAD_UNSUPPORTED_SONG_LENGTH,  // no orders, or more than 256
    LOAD_UNSUPPORTED_PATTERNS,     // more than 256 patterns
    LOAD_UNSUPPORTED_INSTRUMENTS,  // more than 128 instruments
    LOAD_UNSUPPORTED_SAMPLES,      // more than 16 samples in an instrument
    LOAD_UNSUPPORTED_ROWS,         // a pattern of no rows, or more than 256
    LOAD_UNSUPPORTED_TEMPO,        // a default BPM of 0 or above 32767
    LOAD_NO_MEMORY,
    LOAD_STREAM_FAILED,            // the stream did not open, or did not read, seek or tell as asked
};

// Loads the module the callbacks open under name. Null on failure, with the reason in *error (which may
// be null). The module's tick handler is left for the player to install.
Module* LoadModule(const StreamCallbacks* callbacks, const void* name, SampleLoadCallback sampleLoadCallback,
                   LoadError* error);
LoadError ParseModule(Module* module, Stream* stream);
// Releases a module and everything it owns; null does nothing.
void UnloadModule(Module* module);
