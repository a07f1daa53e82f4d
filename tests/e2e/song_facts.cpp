// song_facts: tells the end-to-end tests what to expect of the embedded song, found by rendering it
// offline exactly as the player starts it. Prints "name value" lines:
//   songLength          order positions in the song
//   endOrderFrame       first frame of the first tick that plays order 39, or -1 if never
//   endOrderHeardFrame  first frame of the first block whose record says order 39, or -1: the
//                       moment the position query starts to report it
#include <cinttypes>
#include <cstdio>

#include "host/memfile.h"
#include "loader/loader.h"
#include "loader/stream.h"
#include "mixer/render.h"
#include "mixer/settings.h"
#include "mixer/voice.h"
#include "replay/replay.h"

namespace {

constexpr int END_ORDER = 39;
constexpr int64_t MAX_SECONDS = 3600;

int64_t endOrderFrame = -1;

void WatchingTick(Module* module) {
    SequencerTick(module);
    if (endOrderFrame < 0 && module->order == END_ORDER) endOrderFrame = module->renderedFrames;
}

}  // namespace

int main() {
    SetStreamCallbacks(MemOpen, MemClose, MemRead, MemSeek, MemTell);
    Module* module = ModuleLoad(nullptr, nullptr);
    if (module == nullptr) {
        std::fprintf(stderr, "song_facts: the embedded song does not load\n");
        return 1;
    }
    DeriveMixSettings();
    ResetVoices();
    ResetPlayback(module);
    currentModule = module;
    if (!AllocateBlockInfo() || !AllocateOutputBuffer() || !AllocateMixArea()) return 1;
    module->tickHandler = WatchingTick;

    int64_t heardFrame = -1;
    if (module->songLength > END_ORDER) {
        for (int64_t block = 0; block * blockLength < MAX_SECONDS * mixRate && heardFrame < 0; ++block) {
            const int32_t index = fillBlock;
            RenderBlock();
            if (blockInfo[index].order.load() == END_ORDER) heardFrame = block * blockLength;
        }
    }
    std::printf("songLength %d\nendOrderFrame %" PRId64 "\nendOrderHeardFrame %" PRId64 "\n", module->songLength,
                endOrderFrame, heardFrame);

    FreeMixArea();
    FreeOutputBuffer();
    FreeBlockInfo();
    currentModule = nullptr;
    ModuleFree(module);
    return 0;
}
