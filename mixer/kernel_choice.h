// Which kernel set the player mixes and converts with. By default the widest the processor has; the
// environment variable XMSOLO_MIX_KERNELS=baseline, =avx2 or =avx512 forces one, so that tests, fuzzers and
// benchmarks reach every set on a machine that has it. All sets give the same bits.
#pragma once
#include "mixer/mixer.h"

// The environment variable that forces a kernel set.
inline constexpr const char* MIX_KERNELS_VARIABLE = "XMSOLO_MIX_KERNELS";

// The set for a value of that variable: the named set ("baseline", "avx2", "avx512") when the processor has
// it; the widest available set for anything else (null, empty, "auto", an unknown name, a set the
// processor lacks), as the player must play in any case.
MixKernels MixKernelsFor(const char* setting);

// The set this process uses: MixKernelsFor(the variable), read once at the first call.
MixKernels ChosenMixKernels();
