#include "host/player_main.h"

#include "classic/classic.h"
#include "host/memfile.h"
#include "platform/platform.h"

namespace {

constexpr int END_DELAY_MS = 7000;

}  // namespace

void PlayEmbeddedSong() {
    SetStreamCallbacks(MemOpen, MemClose, MemRead, MemSeek, MemTell);
    // A song that fails to load leaves a null module, which every call below accepts; then only
    // Escape ends the program.
    Module* module = ModuleLoad(nullptr, nullptr);
    ModulePlay(module);
    // The song's last order; with no song there is none, and only Escape ends the program.
    const int endOrder = module == nullptr ? -1 : module->songLength - 1;

    // Asleep until Escape, a termination signal, or the moment the last order could first be heard;
    // then the countdown, read from a clock.
    bool escape = false;
    for (;;) {
        const int32_t wait = ModuleMsUntilOrderHeard(module, endOrder);
        if (wait == 0) break;
        if (WaitForEscape(wait)) {
            escape = true;
            break;
        }
    }
    if (!escape) {
        const int64_t end = MonotonicMs() + END_DELAY_MS;
        for (;;) {
            const int64_t left = end - MonotonicMs();
            if (left <= 0 || WaitForEscape(static_cast<int32_t>(left))) break;
        }
    }

    ModuleStop(module);
    ModuleFree(module);
    ProcessExit();
}
