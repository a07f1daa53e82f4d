// The voice mixer: adds voices 0..63 of a voice table into interleaved float stereo frames, with the ramp
// length of the player's settings.
#pragma once
#include <cstdint>

#include "mixer/settings.h"
#include "mixer/voice.h"

void MixVoices(Voice* voices, const MixSettings& mix, float* dest, int32_t frames);

// The same mixing, one plain frame at a time: the yardstick for MixVoices, which must match it bit for bit.
void MixVoicesReference(Voice* voices, const MixSettings& mix, float* dest, int32_t frames);

// The kernel sets MixVoices can mix with; it takes the widest the processor has. All give the same bits.
enum MixKernels : int32_t {
    MIX_KERNELS_BASELINE = 0,  // SSE2 (every target), or plain code where there is none
    MIX_KERNELS_AVX512 = 1,    // x86-64 processors with AVX-512 (F, DQ, VL, BW)
    MIX_KERNELS_AVX2 = 2,      // x86-64 processors with AVX2
};
bool MixKernelsAvailable(MixKernels kernels);
// The set's name, as XMSOLO_MIX_KERNELS takes it: "baseline", "avx2", "avx512".
const char* MixKernelsName(MixKernels kernels);
void MixVoicesWith(MixKernels kernels, Voice* voices, const MixSettings& mix, float* dest, int32_t frames);
