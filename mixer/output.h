// Mixed frames as the program hands them out: interleaved stereo floats, cleared buffers, and their
// conversion to clipped 16-bit samples.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t FRAME_FLOATS = 2;  // interleaved stereo, left first

// count stereo frames, clamped to the 16-bit range and rounded to nearest with ties to even.
void ConvertToInt16(int16_t* dest, const float* src, int32_t count);
void ZeroBytes(void* ptr, size_t count);
