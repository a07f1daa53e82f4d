/* Renders one pass of an XM song to standard output as raw signed 16-bit little-endian stereo at
 * 44100 Hz: the smallest complete user of the library, in plain C.
 *   render_raw song.xm > song.raw */
#include <stdio.h>
#include <xmsolo/xmsolo.h>

int main(int argc, char** argv) {
    xmsolo_error error;
    xmsolo_player* player;
    int16_t frames[2 * 4096];
    size_t got, i;
    if (argc != 2) {
        fprintf(stderr, "usage: render_raw FILE.xm\n");
        return 2;
    }
    player = xmsolo_open_file(argv[1], XMSOLO_DEFAULT_RATE, &error);
    if (player == NULL) {
        fprintf(stderr, "render_raw: %s: %s\n", argv[1], xmsolo_error_text(error));
        return 1;
    }
    while ((got = xmsolo_render_s16(player, frames, 4096)) > 0) {
        unsigned char bytes[sizeof frames];
        for (i = 0; i < got * 2; ++i) { /* little-endian whatever the machine */
            bytes[2 * i] = (unsigned char)(frames[i] & 0xff);
            bytes[2 * i + 1] = (unsigned char)((frames[i] >> 8) & 0xff);
        }
        if (fwrite(bytes, 4, got, stdout) != got) break;
    }
    xmsolo_close(player);
    return 0;
}
