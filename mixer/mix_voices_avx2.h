// The voice mixer and the 16-bit conversion on the AVX2 kernels (mix_voices_avx2.cpp).
#pragma once
#include <cstdint>

#include "mixer/settings.h"
#include "mixer/voice.h"

// Mixes voices 0..63 as MixVoices does, bit for bit. Only where Avx2Present() (x86-64 with AVX2);
// elsewhere it mixes nothing.
void MixVoicesAvx2(Voice* voices, const MixSettings& mix, float* dest, int32_t frames);

// The first values of a block converted as ConvertToInt16 converts them (16 per step); returns how many
// it converted, the rest being left to the caller. Only where Avx2Present(); elsewhere it converts none.
int32_t ConvertToInt16Avx2(int16_t* dest, const float* src, int32_t values);

// Whether the processor has AVX2 (asks it each time; false where the kernels are not built).
bool Avx2Present();
