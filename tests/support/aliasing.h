// Aliasing of a resampled tone: a song that plays one high sine sample two octaves up, and the energy
// of everything in the output that is not that tone. Shared by the render-settings test and the
// benchmark that compares the interpolations with the peers'.
#pragma once
#include <cstdint>
#include <vector>

namespace xmt {

// The song: one channel, a looped 16-bit sine of 0.3 cycles per frame (three cycles in ten frames) played
// at C-6, two octaves above the note that plays it at 8363 Hz, held for the whole pattern.
std::vector<uint8_t> AliasingSong();

// Frames of the song's output to analyse, after ALIASING_SKIP_FRAMES frames of settling.
constexpr int32_t ALIASING_FRAMES = 16384;
constexpr int32_t ALIASING_SKIP_FRAMES = 4410;

// Energy outside the strongest tone (a few bins either side of it, under a Blackman-Harris window)
// against the tone's, in dB, of the left channel of frames interleaved stereo frames (a power of two).
double AliasingDb(const std::vector<float>& interleaved, int32_t frames);

}  // namespace xmt
