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
    LOAD_UNSUPPORTED_SAMPLES,      // more samples in an instrument than the load options allow
    LOAD_UNSUPPORTED_ROWS,         // a pattern of no rows, or more than 256
    LOAD_UNSUPPORTED_TEMPO,        // a default BPM of 0 or above 32767
    LOAD_NO_MEMORY,
    LOAD_STREAM_FAILED,            // the stream did not open, or did not read, seek or tell as asked
};

// What a load accepts beyond the files FastTracker 2 itself writes.
struct LoadOptions {
    int32_t maxSamplesPerInstrument;  // more are refused; at most MAX_SAMPLES_PER_INSTRUMENT
    bool keepCutShortInstruments;     // a file that ends inside its instruments keeps what is there
    bool readOlderVersions;           // format versions 1.02 and 1.03 (instruments before patterns)
    bool decodeAdpcmSamples;          // 4-bit ADPCM sample data, marked 0xAD in the sample header
    bool followPatternSizes;          // a pattern's header and packed data take the bytes their sizes say;
                                      // cells the data lacks are empty; a pattern of no rows has 64
    bool passOddSampleByte;           // a 16-bit sample's odd last stored byte is passed over, not read as
                                      // the start of what follows
};

// The classic program reads what FastTracker 2 writes and refuses the rest.
constexpr LoadOptions CLASSIC_LOAD_OPTIONS{FT2_SAMPLES_PER_INSTRUMENT, false, false, false, false, false};
// The library plays what the established players play.
constexpr LoadOptions LIBRARY_LOAD_OPTIONS{MAX_SAMPLES_PER_INSTRUMENT, true, true, true, true, true};

// Loads the module the callbacks open under name. Null on failure, with the reason in *error (which may
// be null). The module's tick handler is left for the player to install.
Module* LoadModule(const StreamCallbacks* callbacks, const void* name, SampleLoadCallback sampleLoadCallback,
                   const LoadOptions& options, LoadError* error);
LoadError ParseModule(Module* module, Stream* stream, const LoadOptions& options);
// Releases a module and everything it owns; null does nothing.
void UnloadModule(Module* module);
