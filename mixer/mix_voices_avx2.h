// The voice mixer on the AVX2 kernels (mix_voices_avx2.cpp), for MixVoicesWith.
#pragma once
#include <cstdint>

#include "mixer/settings.h"
#include "mixer/voice.h"

// Mixes voices 0..63 as MixVoices does, bit for bit. Only where Avx2Present() (x86-64 with AVX2);
// elsewhere it mixes nothing.
void MixVoicesAvx2(Voice* voices, const MixSettings& mix, float* dest, int32_t frames);

// Whether the processor has AVX2 (asks it each time; false where the kernels are not built).
bool Avx2Present();
