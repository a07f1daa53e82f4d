// The kernel set for this process, chosen once from the environment and the processor.
#include "mixer/kernel_choice.h"

#include <cstdlib>
#include <cstring>

namespace {

struct NamedKernels {
    const char* name;
    MixKernels kernels;
};

constexpr NamedKernels KERNEL_NAMES[] = {
    {"baseline", MIX_KERNELS_BASELINE},
    {"avx512", MIX_KERNELS_AVX512},
};

MixKernels WidestAvailable() {
    return MixKernelsAvailable(MIX_KERNELS_AVX512) ? MIX_KERNELS_AVX512 : MIX_KERNELS_BASELINE;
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
    static const MixKernels chosen = MixKernelsFor(std::getenv(MIX_KERNELS_VARIABLE));
    return chosen;
}
