/* Plays an XM song through SDL2: the audio callback pulls frames from the player, the main thread shows
 * where the song is (sync your visuals to order and row the same way).
 *   cc sdl_play.c $(pkg-config --cflags --libs xmsolo sdl2) -o sdl_play && ./sdl_play song.xm */
#include <SDL.h>
#include <stdio.h>
#include <xmsolo/xmsolo.h>

static void Pull(void* user, Uint8* stream, int bytes) {
    xmsolo_player* player = user;
    size_t frames = (size_t)bytes / 4;
    size_t got = xmsolo_render_s16(player, (int16_t*)stream, frames);
    SDL_memset(stream + got * 4, 0, (frames - got) * 4); /* silence once the song has ended */
}

int main(int argc, char** argv) {
    xmsolo_error error;
    xmsolo_player* player = argc == 2 ? xmsolo_open_file(argv[1], 48000, &error) : NULL;
    SDL_AudioSpec want = {0}, have;
    SDL_AudioDeviceID device;
    if (player == NULL) {
        fprintf(stderr, "sdl_play: %s\n", argc == 2 ? xmsolo_error_text(error) : "usage: sdl_play FILE.xm");
        return 1;
    }
    if (SDL_Init(SDL_INIT_AUDIO) != 0) return 1;
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = Pull;
    want.userdata = player;
    device = SDL_OpenAudioDevice(NULL, 0, &want, &have, 0);
    if (device == 0) return 1;
    SDL_PauseAudioDevice(device, 0);
    for (;;) {
        xmsolo_position at;
        int ended;
        SDL_LockAudioDevice(device); /* the player is used by one thread at a time */
        xmsolo_get_position(player, &at);
        ended = xmsolo_ended(player);
        SDL_UnlockAudioDevice(device);
        if (ended) break;
        printf("\rorder %3d  row %3d  %6.1f s", at.order, at.row, at.seconds);
        fflush(stdout);
        SDL_Delay(100);
    }
    SDL_CloseAudioDevice(device);
    xmsolo_close(player);
    SDL_Quit();
    printf("\n");
    return 0;
}
