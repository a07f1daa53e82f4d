// compose: writes the song the player carries. Usage: compose [OUTPUT.xm]  (default assets/song.xm)
#include <cstdio>
#include <vector>

#include "tools/compose/song.h"

// Builds the song's bytes in memory, then writes them to the single optional path argument or to
// assets/song.xm. It exits 2 on extra arguments, and 1 when the file cannot be opened, a write
// comes up short or the close fails. On success it prints the byte count.
int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: compose [OUTPUT.xm]\n");
        return 2;
    }
    const char* path = argc == 2 ? argv[1] : "assets/song.xm";
    const std::vector<uint8_t> bytes = compose::ComposeSongBytes();
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        std::perror(path);
        return 1;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "compose: %s: cannot write\n", path);
        return 1;
    }
    std::printf("%s: %zu bytes\n", path, bytes.size());
    return 0;
}
