// The registered stream callbacks and the classic load and free.
#include "classic/classic.h"
#include "loader/loader.h"
#include "replay/replay.h"

namespace {
StreamCallbacks registered{};
}  // namespace

void SetStreamCallbacks(OpenCallback open, CloseCallback close, ReadCallback read, SeekCallback seek,
                        TellCallback tell) {
    // All or nothing: an incomplete table registers nothing.
    const StreamCallbacks table{open, close, read, seek, tell};
    registered = StreamCallbacksComplete(&table) ? table : StreamCallbacks{};
}

bool StreamCallbacksRegistered() { return StreamCallbacksComplete(&registered); }

const StreamCallbacks* RegisteredStreamCallbacks() { return &registered; }

Module* ModuleLoad(const void* name, SampleLoadCallback sampleLoadCallback) {
    Module* module = LoadModule(&registered, name, sampleLoadCallback, CLASSIC_LOAD_OPTIONS, nullptr);
    // The classic player plays by the classic effect set only, so the full set stays out of it.
    if (module != nullptr) module->tickHandler = ClassicSequencerTick;
    return module;
}

bool ModuleFree(Module* module) {
    if (module == nullptr) return false;
    // The mixer thread leaves the flag within one block; sleeping here would only delay the release.
    while (Classic().mixerBusy.load() != 0) {
    }
    ModuleStop(module);
    UnloadModule(module);
    return true;
}
