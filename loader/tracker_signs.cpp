#include "loader/tracker_signs.h"

#include <cstring>

namespace {

constexpr char ORIGINAL_TRACKER[] = "FastTracker v2.00";
constexpr const char* EXTENSION_CHUNKS[] = {"text", "MIDI", "PNAM", "CNAM", "CHFX", "XTPM"};
constexpr char PLUGIN_CHUNK_PREFIX[] = "FX";  // followed by the plugin slot's two digits

}  // namespace

bool IsExtensionChunk(const uint8_t id[CHUNK_ID_SIZE]) {
    for (const char* chunk : EXTENSION_CHUNKS)
        if (std::memcmp(id, chunk, CHUNK_ID_SIZE) == 0) return true;
    return std::memcmp(id, PLUGIN_CHUNK_PREFIX, sizeof PLUGIN_CHUNK_PREFIX - 1) == 0;
}

bool SavedByOriginalTracker(const char* tracker, const TrackerSigns& signs) {
    if (std::strcmp(tracker, ORIGINAL_TRACKER) != 0) return false;
    // A zero in the song name alone could be the original's own copy of a later tracker's file; with
    // every reserved byte cleared as well it is the later tracker's.
    const bool laterNameAndSamples = signs.zeroInSongName && signs.sampleReserved == 0;
    return !laterNameAndSamples && !signs.bareEmptyInstrument && !signs.extensionChunk;
}
