/*
 * Renders the song image linked into the player once per test program and hands the result to
 * every test through RenderedSong. Render drives the offline renderer block by block, giving the
 * player a tick-mark buffer so it can find the first frame of SONG_END_ORDER and reading the
 * player's song-end counter to find where the first pass stops. It keeps going WRAPPED_SECONDS
 * past that point, so tests can compare the second pass with the first. The level helpers and
 * LoudnessEnvelope work on interleaved stereo 16-bit samples with full scale at 32768.
 */
#include "classic/classic.h"
#include "tests/song_checks/song_render.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "host/memfile.h"
#include "loader/loader.h"
#include "render/render.h"
#include "mixer/settings.h"
#include "replay/replay.h"
#include "device/offline_render.h"
#include "tools/support/byte_stream.h"

namespace {

// A cap of 600 s, or 26,460,000 frames, ends the loop even if the player never reports a song end.
constexpr int64_t MAX_FRAMES = int64_t{600} * 44100;

// Renders the embedded song past the end of its first pass, noting where the last order starts (from
// the ticks' marks) and where the pass ends (the player's first song end).
SongPass Render() {
    SongPass pass;
    const std::vector<uint8_t> image(moduleImage, moduleImage + moduleImageSize);
    Module* module = LoadModuleFromBytes(image);
    OfflineRender* render = BeginOfflineRender(module);
    if (render == nullptr) {
        ModuleFree(module);
        return pass;
    }
    pass.loaded = true;
    Player& player = render->player;
    const int32_t blockLength = player.mix.blockLength;
    // The player writes its tick marks into this buffer, one entry per block frame; the count is
    // reset before each block so marks from earlier blocks are not read again.
    std::vector<TickMark> marks(static_cast<size_t>(blockLength));
    player.tickMarks = marks.data();
    player.tickMarkCapacity = blockLength;
    int64_t endOrderStart = -1;
    int64_t passEnd = -1;
    int64_t rendered = 0;
    // Keeps rendering until the pass end is known and WRAPPED_SECONDS (12 s, 529,200 frames) lie
    // beyond it, or until the cap is reached.
    while ((passEnd < 0 || rendered < passEnd + int64_t{WRAPPED_SECONDS} * 44100) && rendered < MAX_FRAMES) {
        player.tickMarkCount = 0;
        const int32_t block = RenderNextBlock(render);
        // Only the first mark for SONG_END_ORDER is kept; the loop condition stops the scan once a
        // start has been found.
        for (int32_t i = 0; i < player.tickMarkCount && endOrderStart < 0; ++i)
            if (marks[static_cast<size_t>(i)].order == SONG_END_ORDER) endOrderStart = marks[static_cast<size_t>(i)].frame;
        // The frame is taken from the first block after which the player has counted a song end;
        // later ends are ignored.
        if (passEnd < 0 && player.songEnds > 0) passEnd = player.lastSongEndFrame;
        const int16_t* pcm = BlockFrames(render, block);
        const float* mix = render->ring.mixBuffer;  // the block just rendered
        // Clipping is counted on the float mix before conversion; values at or beyond ±0.5 past
        // the 16-bit limits would round outside the range.
        for (int32_t k = 0; k < blockLength * 2; ++k)
            if (mix[k] >= 32767.5f || mix[k] <= -32768.5f) ++pass.clipped;
        pass.pcm.insert(pass.pcm.end(), pcm, pcm + static_cast<size_t>(blockLength) * 2);
        rendered += blockLength;
    }
    // If the player never reported a song end, the whole render counts as the pass.
    pass.frames = passEnd >= 0 ? passEnd : rendered;
    // The frames after the pass end must be copied out before the resize below discards them.
    if (passEnd >= 0) pass.wrapped.assign(pass.pcm.begin() + passEnd * 2, pass.pcm.end());
    pass.pcm.resize(static_cast<size_t>(pass.frames) * 2);
    pass.endOrderStart = endOrderStart;
    EndOfflineRender(render);
    ModuleFree(module);
    return pass;
}

}  // namespace

const SongPass& RenderedSong() {
    // A function-local static is initialised once, on first call, so every test in the program
    // shares a single render.
    static const SongPass pass = Render();
    return pass;
}

double PeakDbfs(const int16_t* samples, size_t count) {
    int peak = 0;
    for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    // Full scale 32768 gives 0 dBFS; a peak of 16384 gives about -6.02 dBFS.
    return peak == 0 ? -std::numeric_limits<double>::infinity() : 20.0 * std::log10(peak / 32768.0);
}

double RmsDbfs(const int16_t* samples, size_t count) {
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    // Uses 10·log10 of the mean square, which equals 20·log10 of the RMS.
    return sum == 0.0 || count == 0 ? -std::numeric_limits<double>::infinity()
                                    : 10.0 * std::log10(sum / static_cast<double>(count) / (32768.0 * 32768.0));
}

std::vector<double> LoudnessEnvelope(const std::vector<int16_t>& pcm, int window) {
    std::vector<double> out;
    // The step counts samples, not frames: 2205 stereo frames are 4410 samples. A partial window
    // at the end is dropped.
    const size_t step = static_cast<size_t>(window) * 2;
    for (size_t start = 0; start + step <= pcm.size(); start += step) {
        double sum = 0.0;
        for (size_t i = start; i < start + step; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
        out.push_back(std::sqrt(sum / static_cast<double>(step)));
    }
    return out;
}
