// The program: plays the embedded song until Escape, or until it has been heard 7 seconds into its
// last order. No arguments, no output, exit code 0 on every path.
#include "classic/classic.h"
#include "host/memfile.h"
#include "platform/platform.h"

namespace {

constexpr int POLL_INTERVAL_MS = 10;
constexpr int END_DELAY_MS = 7000;

}  // namespace

int main() {
    SetStreamCallbacks(MemOpen, MemClose, MemRead, MemSeek, MemTell);
    // A song that fails to load leaves a null module, which every call below accepts; then only
    // Escape ends the program.
    Module* module = ModuleLoad(nullptr, nullptr);
    ModulePlay(module);
    // The song's last order; with no song there is none, and only Escape ends the program.
    const int endOrder = module == nullptr ? -1 : module->songLength - 1;

    bool endOrderSeen = false;
    int32_t msSinceEndOrder = 0;
    for (;;) {
        if (EscapePressed()) break;
        if (!endOrderSeen && ModuleCurrentOrder(module) == endOrder) endOrderSeen = true;
        SleepMs(POLL_INTERVAL_MS);
        if (endOrderSeen) {
            // Time is counted in requested sleeps, not read from a clock.
            msSinceEndOrder += POLL_INTERVAL_MS;
            if (msSinceEndOrder >= END_DELAY_MS) break;
        }
    }

    ModuleStop(module);
    ModuleFree(module);
    ProcessExit();
}
