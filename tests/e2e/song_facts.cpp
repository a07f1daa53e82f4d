// song_facts: tells the end-to-end tests what to expect of the embedded song, found by rendering it
// offline exactly as the player starts it. Prints "name value" lines:
//   songLength          order positions in the song
//   endOrderFrame       first frame of the first tick that plays the last order, or -1 if never
//   endOrderHeardFrame  first frame of the first block whose record says the last order, or -1: the
//                       moment the position query starts to report it
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "classic/classic.h"
#include "device/offline_render.h"
#include "host/memfile.h"

namespace {

constexpr int64_t MAX_SECONDS = 3600;

}  // namespace

int main() {
    SetStreamCallbacks(MemOpen, MemClose, MemRead, MemSeek, MemTell);
    Module* module = ModuleLoad(nullptr, nullptr);
    if (module == nullptr) {
        std::fprintf(stderr, "song_facts: the embedded song does not load\n");
        return 1;
    }
    const int endOrder = module->songLength - 1;
    OfflineRender* render = BeginOfflineRender(module);
    if (render == nullptr) return 1;
    Player& player = render->player;
    // A block holds at most one tick per frame.
    std::vector<TickMark> marks(static_cast<size_t>(player.mix.blockLength));
    player.tickMarks = marks.data();
    player.tickMarkCapacity = player.mix.blockLength;

    int64_t endOrderFrame = -1;
    int64_t heardFrame = -1;
    const int64_t blockLength = player.mix.blockLength;
    for (int64_t block = 0; block * blockLength < MAX_SECONDS * player.mix.mixRate && heardFrame < 0; ++block) {
        player.tickMarkCount = 0;
        const int32_t index = RenderNextBlock(render);
        for (int32_t i = 0; i < player.tickMarkCount && endOrderFrame < 0; ++i)
            if (marks[static_cast<size_t>(i)].order == endOrder) endOrderFrame = marks[static_cast<size_t>(i)].frame;
        if (BlockRecord(render, index).order.load() == endOrder) heardFrame = block * blockLength;
    }
    std::printf("songLength %d\nendOrderFrame %" PRId64 "\nendOrderHeardFrame %" PRId64 "\n", module->songLength,
                endOrderFrame, heardFrame);

    EndOfflineRender(render);
    ModuleFree(module);
    return 0;
}
