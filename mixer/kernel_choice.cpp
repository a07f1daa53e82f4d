// The kernel set for this process, chosen once from the environment and the processor.
#include "mixer/kernel_choice.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

struct NamedKernels {
    const char* name;
    MixKernels kernels;
};

constexpr NamedKernels KERNEL_NAMES[] = {
    {"baseline", MIX_KERNELS_BASELINE},
    {"avx2", MIX_KERNELS_AVX2},
    {"avx512", MIX_KERNELS_AVX512},
};

MixKernels WidestAvailable() {
    if (MixKernelsAvailable(MIX_KERNELS_AVX512)) return MIX_KERNELS_AVX512;
    return MixKernelsAvailable(MIX_KERNELS_AVX2) ? MIX_KERNELS_AVX2 : MIX_KERNELS_BASELINE;
}

}  // namespace

MixKernels MixKernelsFor(const char* setting) {
    if (setting != nullptr) {
        for (const NamedKernels& named : KERNEL_NAMES) {
            if (std::strcmp(setting, named.name) == 0 && MixKernelsAvailable(named.kernels)) return named.kernels;
        }
    }
    return WidestAvailable();
}

MixKernels ChosenMixKernels() {
    // Chosen once; any thread may be first, and all choose the same. No guard variable, so the library
    // needs nothing of the C++ runtime.
    static std::atomic<int32_t> chosen{-1};
    int32_t known = chosen.load(std::memory_order_relaxed);
    if (known < 0) {
// Where the mixer has its wide kernels as well (see mix_voices_fast.cpp).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
        known = MixKernelsFor(std::getenv(MIX_KERNELS_VARIABLE));
#else
        // One kernel set only: nothing to choose, and no environment to ask (a browser page has none).
        known = MIX_KERNELS_BASELINE;
#endif
        chosen.store(known, std::memory_order_relaxed);
    }
    return static_cast<MixKernels>(known);
}
