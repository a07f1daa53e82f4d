// The mixer the player runs. A build for size (XMSOLO_MIX_REFERENCE_ONLY) takes the plain frame-at-a-time
// mixer, so that the fast kernels stay out of the program; both give the same bits.
#include "mixer/mixer.h"

#ifndef XMSOLO_MIX_REFERENCE_ONLY
#include "mixer/kernel_choice.h"
#endif

void MixVoices(Voice* voices, const MixSettings& mix, float* dest, int32_t frames) {
#ifdef XMSOLO_MIX_REFERENCE_ONLY
    MixVoicesReference(voices, mix, dest, frames);
#else
    MixVoicesWith(ChosenMixKernels(), voices, mix, dest, frames);
#endif
}
