// Writes the smallest song the player takes (one channel, one order, one empty row, no instruments),
// so that the executable can be measured without the embedded song: bench_tiny_song PATH
#include <cstdio>

#include "tools/xmwriter/xmwriter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_tiny_song PATH\n");
        return 2;
    }
    xmw::ModuleSpec spec;
    spec.name = "";
    spec.tracker = "";
    spec.channels = 1;
    spec.orders = {0};
    spec.patterns.resize(1);
    spec.patterns[0].rows = 1;
    const std::vector<uint8_t> bytes = xmw::WriteXm(spec);
    FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "bench_tiny_song: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
