// The voice mixer: adds voices 0..63 into interleaved float stereo frames.
#pragma once
#include <cstdint>

void MixVoices(float* dest, int32_t frames);
