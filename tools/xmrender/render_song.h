// The rendering half of xmrender: a song through the public library, frames out to a sink.
#pragma once
#include <cstdint>
#include <cstddef>

#include "include/xmsolo/xmsolo.h"
#include "tools/xmrender/options.h"

struct RenderRequest {
    int32_t loops;        // passes of the song, when fixedFrames < 0
    int64_t fixedFrames;  // exactly this many frames (the song repeating as needed), or -1
    int64_t capFrames;    // never more than this many frames
    SampleFormat format;  // how samples are written
    bool progress;        // a progress bar on standard error
    bool measure;         // count clipped samples and find the peak (the summary line shows them)
    // Little-endian stereo frames in the format go here (false: the write failed); null renders only.
    bool (*write)(void* context, const uint8_t* bytes, size_t count);
    void* context;
};

struct RenderResult {
    int64_t frames;
    int64_t clipped;     // samples on the 16-bit rails: clipped, or exactly at full scale (if measured)
    int peak;            // largest magnitude of a 16-bit sample (if measured)
    bool songEnded;      // the song ended by itself (not stopped by the cap)
    bool writeFailed;
    double cpuSeconds;
};

RenderResult RenderSong(xmsolo_player* player, const RenderRequest& request);
