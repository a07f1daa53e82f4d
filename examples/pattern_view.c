/* A scrolling pattern view in the terminal that follows the song row by row, each row shown at its
 * exact frame, with a level meter per channel; it seeks by time and by row. Plain C over xmsolo.h.
 *   pattern_view [-o OUT.raw|-] [-c CHANNELS] [-n ROWS] FILE.xm [-t SECONDS | -r ORDER:ROW]...
 * Without seeks it plays the song from its start to its end; each -t or -r seeks, then plays ROWS rows
 * (the last one plays on to the end). -o writes the audio as raw signed 16-bit little-endian stereo at
 * 44100 Hz ("-": standard output, e.g. piped to "aplay -f cd"); the view goes to standard error then. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xmsolo/xmsolo.h>

#define RATE XMSOLO_DEFAULT_RATE
#define MAX_SHOWN 8
#define BUFFER_FRAMES 4096

/* How loud a channel is, 0..1: the louder side's peak in the block that holds the last frame returned,
 * as the library measured it from what was mixed. */
static double channel_level(const xmsolo_player* player, int channel) {
    xmsolo_channel_levels levels;
    double peak;
    if (xmsolo_get_channel_levels(player, channel, &levels) != XMSOLO_OK) return 0.0;
    peak = levels.peak_left > levels.peak_right ? levels.peak_left : levels.peak_right;
    return peak > 1.0 ? 1.0 : peak;
}

static void format_cell(const xmsolo_pattern_cell* cell, char out[14]) {
    static const char* names = "C-C#D-D#E-F-F#G-G#A-A#B-";
    static const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    char note[4] = "...", ins[3] = "..", vol[3] = "..", fx[4] = "...";
    if (cell->note == 97) strcpy(note, "==="); /* key-off */
    else if (cell->note >= 1 && cell->note <= 96) {
        note[0] = names[2 * ((cell->note - 1) % 12)];
        note[1] = names[2 * ((cell->note - 1) % 12) + 1];
        note[2] = (char)('0' + (cell->note - 1) / 12);
    }
    if (cell->instrument != 0) sprintf(ins, "%02X", cell->instrument);
    if (cell->volume != 0) sprintf(vol, "%02X", cell->volume);
    if ((cell->effect != 0 || cell->parameter != 0) && cell->effect < 36)
        sprintf(fx, "%c%02X", digits[cell->effect], cell->parameter);
    sprintf(out, "%s %s %s %s", note, ins, vol, fx);
}

/* One line: the frame the row starts at, order and row, the cells, the meters. */
static void show_row(FILE* view, const xmsolo_player* player, const xmsolo_position* at, long long first_frame,
                     int shown) {
    static const char* meter = " .:-=+*#%@";
    int channel;
    fprintf(view, "%9lld %3d:%02X |", first_frame, at->order, at->row);
    for (channel = 0; channel < shown; ++channel) {
        xmsolo_pattern_cell cell;
        char text[14] = "";
        if (xmsolo_get_pattern_cell(player, at->pattern, at->row, channel, &cell) == XMSOLO_OK) format_cell(&cell, text);
        fprintf(view, "%-13s|", text);
    }
    fputc(' ', view);
    for (channel = 0; channel < shown; ++channel) fputc(meter[(int)(channel_level(player, channel) * 9.0 + 0.5)], view);
    fputc('\n', view);
}

static int write_raw(FILE* out, const int16_t* frames, size_t count) {
    unsigned char bytes[4 * BUFFER_FRAMES];
    size_t i;
    for (i = 0; i < count * 2; ++i) { /* little-endian whatever the machine */
        bytes[2 * i] = (unsigned char)(frames[i] & 0xff);
        bytes[2 * i + 1] = (unsigned char)((frames[i] >> 8) & 0xff);
    }
    return fwrite(bytes, 4, count, out) == count;
}

/* Plays up to rows rows (all when rows < 0), showing each row before its audio is written. */
static void play_rows(xmsolo_player* player, long rows, FILE* audio, FILE* view, int shown) {
    int16_t frames[2 * BUFFER_FRAMES];
    /* The song's start, or where a seek left the player, begins the first line (mid-row after -t). */
    int row_starts = 1;
    for (;;) {
        xmsolo_position at;
        size_t got;
        if (row_starts && rows == 0) return;
        /* Never past the end of the row: each call that follows a boundary returns a row's first frames. */
        got = xmsolo_render_row_s16(player, frames, BUFFER_FRAMES);
        if (got == 0) return;
        if (row_starts) {
            /* Where the last frame lies is this row; its first frame is the one the call began with. */
            xmsolo_get_position(player, &at);
            show_row(view, player, &at, (long long)at.frame - (long long)got, shown);
            if (rows > 0) --rows;
        }
        if (audio != NULL && !write_raw(audio, frames, got)) return;
        row_starts = xmsolo_frames_to_next_row(player) == 0;
    }
}

int main(int argc, char** argv) {
    const char* path = NULL;
    const char* output = NULL;
    FILE* audio = NULL;
    FILE* view = stdout;
    xmsolo_error error;
    xmsolo_player* player;
    xmsolo_song_info info;
    long rows = 16;
    int shown = 4, i;
    for (i = 1; i < argc && path == NULL; ++i) {
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) output = argv[++i];
        else if (strcmp(argv[i], "-c") == 0 && i + 1 < argc) shown = atoi(argv[++i]);
        else if (strcmp(argv[i], "-n") == 0 && i + 1 < argc) rows = atol(argv[++i]);
        else path = argv[i];
    }
    if (path == NULL) {
        fprintf(stderr, "usage: pattern_view [-o OUT.raw|-] [-c CHANNELS] [-n ROWS] FILE.xm [-t SECONDS | -r ORDER:ROW]...\n");
        return 2;
    }
    player = xmsolo_open_file(path, RATE, &error);
    if (player == NULL) {
        fprintf(stderr, "pattern_view: %s: %s\n", path, xmsolo_error_text(error));
        return 1;
    }
    xmsolo_enable_levels(player, 1); /* measuring changes nothing of what is rendered */
    if (output != NULL) {
        audio = strcmp(output, "-") == 0 ? stdout : fopen(output, "wb");
        view = stderr;
        if (audio == NULL) {
            fprintf(stderr, "pattern_view: cannot write %s\n", output);
            xmsolo_close(player);
            return 1;
        }
    }
    xmsolo_get_song_info(player, &info);
    if (shown < 1) shown = 1;
    if (shown > info.channels) shown = info.channels;
    if (shown > MAX_SHOWN) shown = MAX_SHOWN;
    fprintf(view, "%s (%s): %d channels, %d orders, %.2f s\n", info.name, info.tracker, info.channels,
            info.song_length, xmsolo_get_duration_seconds(player));
    if (i == argc) play_rows(player, -1, audio, view, shown);
    for (; i + 1 < argc; i += 2) {
        int order = 0, row = 0;
        xmsolo_error sought = XMSOLO_ERROR_INVALID_ARGUMENT;
        if (strcmp(argv[i], "-t") == 0) sought = xmsolo_seek_seconds(player, atof(argv[i + 1]));
        else if (strcmp(argv[i], "-r") == 0 && sscanf(argv[i + 1], "%d:%d", &order, &row) == 2)
            sought = xmsolo_seek_order_row(player, order, row);
        if (sought != XMSOLO_OK) {
            fprintf(stderr, "pattern_view: cannot seek with %s %s: %s\n", argv[i], argv[i + 1], xmsolo_error_text(sought));
            break;
        }
        fprintf(view, "-- %s %s\n", argv[i], argv[i + 1]);
        play_rows(player, i + 3 < argc ? rows : -1, audio, view, shown);
    }
    if (audio != NULL && audio != stdout) fclose(audio);
    xmsolo_close(player);
    return 0;
}
