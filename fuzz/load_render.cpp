// Fuzz target: any bytes through the stream callbacks into the loader; a module that loads is played
// from the start through the block renderer for about two seconds and released again.
#include <cstddef>
#include <cstdint>

#include "classic/classic.h"
#include "fuzz/fuzz_render.h"
#include "loader/loader.h"
#include "tools/support/byte_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UseByteSource(data, size);
    Module* module = ModuleLoad(nullptr, nullptr);
    if (module == nullptr) return 0;
    RenderAndCheck(module, LOAD_RENDER_BLOCKS);
    ModuleFree(module);
    return 0;
}
