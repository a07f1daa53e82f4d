// Tells a file the original tracker saved from one a later tracker saved under the original's name.
#pragma once
#include <cstdint>

// What a later tracker leaves in a file that the original never writes.
struct TrackerSigns {
    bool zeroInSongName;     // the original pads the song name with spaces
    uint8_t sampleReserved;  // the reserved bytes of all sample headers, or-ed: the original leaves them
                             // uncleared, later trackers write zero
    bool bareEmptyInstrument;  // an instrument without samples stored with a full-size header and a
                               // sample-header size of zero
    bool extensionChunk;       // a chunk of song text, names or settings behind the last sample
};

constexpr int32_t CHUNK_ID_SIZE = 4;
constexpr uint32_t FULL_INSTRUMENT_HEADER_SIZE = 263;

// The chunks later trackers append behind the sample data.
bool IsExtensionChunk(const uint8_t id[CHUNK_ID_SIZE]);

// True when the header names the original tracker and nothing in the file says a later one saved it.
bool SavedByOriginalTracker(const char* tracker, const TrackerSigns& signs);
