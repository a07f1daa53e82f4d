// xmplay: plays XM files given on the command line, or describes them with --info.
#include <cstdio>

#include "include/xmsolo/xmsolo.h"
#include "tools/xmplay/options.h"
#include "tools/xmplay/song_info.h"

namespace {

constexpr int EXIT_FAILED = 1;

}  // namespace

int main(int argc, char** argv) {
    const ParsedPlayCommandLine parsed = ParsePlayCommandLine(argc, argv);
    if (!parsed.run) return parsed.exitCode;
    const PlayOptions& options = parsed.options;

    bool anyFailed = false;
    bool first = true;
    for (const std::string& file : options.files) {
        xmsolo_error error = XMSOLO_OK;
        xmsolo_player* player = xmsolo_open_file(file.c_str(), XMSOLO_DEFAULT_RATE, &error);
        if (player == nullptr) {
            // One line with the library's reason; the next file goes on.
            std::fprintf(stderr, "xmplay: %s: %s\n", file.c_str(), xmsolo_error_text(error));
            anyFailed = true;
            continue;
        }
        if (options.info) {
            if (!first) std::printf("\n");
            PrintSongInfo(stdout, file.c_str(), player);
            first = false;
        } else {
            std::fprintf(stderr, "xmplay: %s: playing through the sound device is not available in this build\n",
                         file.c_str());
            anyFailed = true;
        }
        xmsolo_close(player);
    }
    return anyFailed ? EXIT_FAILED : 0;
}
