// What xmrender's output must hold, built independently of the program: the samples from its raw
// output of the same render, and WAV headers written here from the format's definition.
#pragma once
#include <cstdint>
#include <string>

constexpr int64_t RATE = 44100;
constexpr int64_t FRAME_BYTES = 4;
constexpr uint32_t STREAMING_SIZE = 0xFFFFFFFF;

// A WAV file of 16-bit stereo at rate (44100 Hz unless given) around pcm, with the sizes it says
// when they are known.
std::string WavAround(const std::string& pcm, uint32_t rate = RATE);
// The same as written to a target that cannot seek back: both sizes say "up to the end".
std::string StreamingWavAround(const std::string& pcm);
