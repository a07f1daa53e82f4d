/*
 * xmsolo: a small, exact player for Extended Module (XM) songs.
 *
 * Load a song from memory, a file or your own stream, pull interleaved stereo frames from it at any
 * rate from 8000 to 192000 frames per second, and ask where it is. The same song at the same rate
 * renders to the same bytes on every platform and build.
 *
 * Threads: a player is used by one thread at a time (calls on one player must not overlap); different
 * players are independent and may be used on different threads at once. The functions that take no
 * player may be called from any thread.
 *
 * Errors: functions that can fail return null, 0 or a negative value, and those that open a song also
 * write a code to *error when error is not null. Every function accepts a null player and then does
 * nothing, returning null, 0, XMSOLO_ERROR_INVALID_ARGUMENT, or -1 where 0 is a valid answer (frame
 * counts and durations), as each function says.
 *
 * Compatibility: every 1.x library runs programs built against the 1.0 header (shared library
 * libxmsolo.so.1). Functions, their arguments and the meaning of every value stay; enumerations gain
 * values only at their end (before their RANGE_ sentinels). The records the library fills
 * (xmsolo_position, xmsolo_song_info, xmsolo_channel_state, xmsolo_channel_levels,
 * xmsolo_pattern_cell) end in reserved space (the reserved_ fields) that later 1.x versions turn into
 * new fields, so their size and the place of every field stay as in 1.0; the library
 * writes the reserved space as 0 and programs leave it alone. xmsolo_callbacks, which the caller fills,
 * stays as it is: new ways to open a song come as new functions. What existing calls render stays byte
 * for byte the same.
 *
 * This header is C99 and C++ compatible.
 */
#ifndef XMSOLO_XMSOLO_H
#define XMSOLO_XMSOLO_H

#include <stddef.h>
#include <stdint.h>

#define XMSOLO_VERSION_MAJOR 1
#define XMSOLO_VERSION_MINOR 0
#define XMSOLO_VERSION_PATCH 0
#define XMSOLO_VERSION_STRING "1.0.0"
/* One number that grows with every release: 0xMMmmpp. */
#define XMSOLO_VERSION ((XMSOLO_VERSION_MAJOR << 16) | (XMSOLO_VERSION_MINOR << 8) | XMSOLO_VERSION_PATCH)

#if defined(_WIN32) && defined(XMSOLO_SHARED)
#if defined(XMSOLO_BUILDING)
#define XMSOLO_API __declspec(dllexport)
#else
#define XMSOLO_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && defined(XMSOLO_BUILDING)
#define XMSOLO_API __attribute__((visibility("default")))
#else
#define XMSOLO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One loaded song and its playback state. Opaque; made by xmsolo_open_*, released by xmsolo_close. */
typedef struct xmsolo_player xmsolo_player;

/* Why a call failed. xmsolo_error_text gives a short English text for each. */
typedef enum xmsolo_error {
    XMSOLO_OK = 0,
    XMSOLO_ERROR_INVALID_ARGUMENT = 1,     /* a null pointer, or a value outside its range */
    XMSOLO_ERROR_BAD_RATE = 2,             /* rate outside 8000..192000 */
    XMSOLO_ERROR_NOT_XM = 3,               /* the data is not an XM module */
    XMSOLO_ERROR_TRUNCATED = 4,            /* the file ends before the data it announces */
    XMSOLO_ERROR_DAMAGED = 5,              /* a size field no XM file can have */
    XMSOLO_ERROR_UNSUPPORTED_CHANNELS = 6, /* no channels, or more than 32 */
    XMSOLO_ERROR_UNSUPPORTED_SONG_LENGTH = 7, /* no orders, or more than 256 */
    XMSOLO_ERROR_UNSUPPORTED_PATTERNS = 8, /* more than 256 patterns */
    XMSOLO_ERROR_UNSUPPORTED_INSTRUMENTS = 9, /* more than 128 instruments */
    XMSOLO_ERROR_UNSUPPORTED_SAMPLES = 10, /* more than 32 samples in one instrument */
    XMSOLO_ERROR_UNSUPPORTED_ROWS = 11,    /* a pattern of no rows, or more than 256 */
    XMSOLO_ERROR_UNSUPPORTED_TEMPO = 12,   /* a default BPM of 0 or above 32767 */
    XMSOLO_ERROR_NO_MEMORY = 13,
    XMSOLO_ERROR_STREAM = 14,              /* the stream callbacks failed to read, seek or tell */
    XMSOLO_ERROR_FILE = 15,                /* the file could not be opened or read */
    XMSOLO_ERROR_TOO_LARGE = 16,           /* more than any XM file needs: 2 GiB (256 MiB from a pipe) */
    /* Not codes: these two make every int a value of the type, so that any value a caller passes is
     * defined behaviour (and answered as unknown) rather than undefined. The same holds for every enum
     * of this header. */
    XMSOLO_ERROR_RANGE_MIN_ = -2147483647 - 1,
    XMSOLO_ERROR_RANGE_MAX_ = 2147483647
} xmsolo_error;

/* Rates a player accepts, in frames per second. */
#define XMSOLO_MIN_RATE 8000
#define XMSOLO_MAX_RATE 192000
/* The rate of the classic player; at this rate output equals xmrender's, byte for byte. */
#define XMSOLO_DEFAULT_RATE 44100
/* Pattern channels a song may have. */
#define XMSOLO_MAX_CHANNELS 32
/* xmsolo_set_loops: play on without end. */
#define XMSOLO_LOOP_FOREVER (-1)

/* The library's version, XMSOLO_VERSION of the built library (may differ from the header's). */
XMSOLO_API uint32_t xmsolo_version(void);
/* The library's version as text, e.g. "1.0.0". Never null. */
XMSOLO_API const char* xmsolo_version_string(void);
/* The mixing loops this process runs, by name: "baseline" (SSE2, or plain code where there is none),
 * "avx2" or "avx512" (x86-64 processors that have them), "simd128" (WebAssembly built with SIMD). The widest the processor has, unless the
 * environment variable XMSOLO_MIX_KERNELS names another one it has. Chosen once per process, and every
 * set renders the same bytes. Never null. */
XMSOLO_API const char* xmsolo_mix_kernels(void);
/* A short English text for an error code; never null (an unknown code gets "unknown error"). */
XMSOLO_API const char* xmsolo_error_text(xmsolo_error error);

/*
 * Loads a song from size bytes at data, for output at rate frames per second. The bytes are copied as
 * far as needed; data may be released as soon as this returns. Returns the player, or null with the
 * reason in *error (error may be null). The player starts at the song's beginning, plays one pass
 * (xmsolo_set_loops) with the full effect set (xmsolo_set_effects) and has no channel muted.
 * A file cut short inside its instruments (their headers or sample data, which end the file) is
 * accepted with what it holds, as the established players accept it, and xmsolo_song_info tells what it
 * lacks; a file cut anywhere before is refused with XMSOLO_ERROR_TRUNCATED.
 */
XMSOLO_API xmsolo_player* xmsolo_open_memory(const void* data, size_t size, int32_t rate, xmsolo_error* error);

/* As xmsolo_open_memory, reading the file at path (opened in binary mode, closed before returning). A
 * file that cannot seek (a FIFO, a pipe, a terminal) is read whole first, at most 256 MiB of it. */
XMSOLO_API xmsolo_player* xmsolo_open_file(const char* path, int32_t rate, xmsolo_error* error);

/* Your own stream: each function gets the user pointer given to xmsolo_open_callbacks. */
typedef struct xmsolo_callbacks {
    /* Reads up to bytes bytes into buffer; returns how many were read (fewer only at the end or on error). */
    size_t (*read)(void* user, void* buffer, size_t bytes);
    /* Moves to offset from the start (whence 0), the current position (1) or the end (2); 0 on success. */
    int (*seek)(void* user, int64_t offset, int whence);
    /* The current position from the start, or -1 on error. */
    int64_t (*tell)(void* user);
} xmsolo_callbacks;

/* As xmsolo_open_memory, reading through callbacks (all three required). The stream is only used
 * during this call; it is left wherever reading ended. A read, seek or tell that fails gives
 * XMSOLO_ERROR_STREAM: the loader seeks, so a stream that cannot is read into memory by the caller. */
XMSOLO_API xmsolo_player* xmsolo_open_callbacks(const xmsolo_callbacks* callbacks, void* user, int32_t rate,
                                                xmsolo_error* error);

/* Releases the player and its song. Null is accepted. */
XMSOLO_API void xmsolo_close(xmsolo_player* player);

/*
 * Renders up to frames stereo frames (left first) of signed 16-bit samples into buffer, which must
 * hold 2 * frames values. Returns the frames written: all of them while the song plays, fewer once it
 * ends under the loop setting, and 0 from then on (or for a null player or buffer).
 */
XMSOLO_API size_t xmsolo_render_s16(xmsolo_player* player, int16_t* interleaved_stereo, size_t frames);
/* As xmsolo_render_s16, as floats where 1.0 is the 16-bit full scale (32768). Values are not clipped;
 * converting them to 16-bit by rounding to nearest with ties to even (the default floating-point rounding,
 * as C's nearbyint or lrint), then clipping to -32768..32767, gives xmsolo_render_s16's samples. */
XMSOLO_API size_t xmsolo_render_f32(xmsolo_player* player, float* interleaved_stereo, size_t frames);

/*
 * How many passes of the song to play: 1 (the default) plays it once, N plays it N times (the song
 * restarts at its restart position), XMSOLO_LOOP_FOREVER never ends. May be changed at any time, also
 * after the song ended (rendering then goes on if the new setting allows it). Returns XMSOLO_OK, or
 * XMSOLO_ERROR_INVALID_ARGUMENT for a null player or a count below 1 other than XMSOLO_LOOP_FOREVER.
 */
XMSOLO_API xmsolo_error xmsolo_set_loops(xmsolo_player* player, int32_t passes);
/* How many times the song has restarted so far, up to the last frame returned (0 during the first pass). */
XMSOLO_API int32_t xmsolo_loop_count(const xmsolo_player* player);
/* 1 when the song has ended under the loop setting (rendering returns 0), else 0. */
XMSOLO_API int xmsolo_ended(const xmsolo_player* player);

/*
 * Which rules play the song. FULL (the default of every opened player) plays every XM effect and
 * volume-column command as FastTracker 2 does: sample offset, set volume, position jump, fine and extra-fine slides, retrigger,
 * note cut and delay, pattern loop, tremolo, tremor, global volume and panning slides, envelope position,
 * key-off at a tick, glissando, waveforms and finetune, with the original tracker's effect memories,
 * arpeggio order and pattern-delay rules. CLASSIC is the player's own subset of effects, exactly as the
 * classic player and xmrender's embedded song sound.
 */
typedef enum xmsolo_effects {
    XMSOLO_EFFECTS_CLASSIC = 0,
    XMSOLO_EFFECTS_FULL = 1,
    XMSOLO_EFFECTS_RANGE_MIN_ = -2147483647 - 1, /* not sets: every int is a value (see xmsolo_error) */
    XMSOLO_EFFECTS_RANGE_MAX_ = 2147483647
} xmsolo_effects;

/*
 * Chooses the effect set. The song starts again from its beginning (as after opening it) under the new
 * rules; the loop setting and channel mutes stay. Returns XMSOLO_OK, or XMSOLO_ERROR_INVALID_ARGUMENT for
 * a null player or a value that is not an xmsolo_effects.
 */
XMSOLO_API xmsolo_error xmsolo_set_effects(xmsolo_player* player, xmsolo_effects effects);
/* The effect set in use (XMSOLO_EFFECTS_CLASSIC for a null player). */
XMSOLO_API xmsolo_effects xmsolo_get_effects(const xmsolo_player* player);

/* Where the last frame returned by the render functions lies in the song (until a frame is returned
 * after opening or a seek: where the next frame lies). */
typedef struct xmsolo_position {
    int32_t order;   /* order list position */
    int32_t pattern; /* the pattern that order plays */
    int32_t row;
    int32_t tick;    /* tick within the row, 0 the row's first */
    int32_t speed;   /* ticks per row */
    int32_t bpm;
    int64_t frame;   /* how many frames lie before the next one: those handed out since the song's start,
                        or after a seek those that rendering from the start gives before its target */
    double seconds;  /* frame / rate: at other rates a song's ticks last slightly different times (see
                        xmsolo_get_duration_frames) */
    int64_t reserved_[4]; /* room for fields of later 1.x versions; written as 0 */
} xmsolo_position;

/* Fills *position. Before any frame is rendered it is the song's start. Returns XMSOLO_OK or
 * XMSOLO_ERROR_INVALID_ARGUMENT (null player or position). */
XMSOLO_API xmsolo_error xmsolo_get_position(const xmsolo_player* player, xmsolo_position* position);

/*
 * Moves to the start of order (0 .. song length - 1): the frames rendered next are, byte for byte, those
 * that rendering from the song's start produces from the moment that order begins. The loop count
 * starts again from 0 and the elapsed time is that of the order's start. An order that playing from the
 * start never reaches is entered directly, with fresh channel state. Costs about the work of rendering
 * the song up to that order (a few milliseconds for a typical song; see xmsolo_seek_seconds), within a
 * bound that holds for every seek: one call plays at most an hour of music, and no more ticks than that
 * music holds at 255 BPM, the fastest tempo an effect can set, give or take 16384 (only a header tempo
 * above 255 BPM runs ticks faster). An order or row beyond the bound is entered directly as well, its
 * elapsed time counting from 0; a time beyond it goes as far as the bound allowed (xmsolo_get_position
 * says where), and a later seek goes on from there.
 * Returns XMSOLO_OK or XMSOLO_ERROR_INVALID_ARGUMENT (null player, order out of range).
 */
XMSOLO_API xmsolo_error xmsolo_seek_order(xmsolo_player* player, int32_t order);

/*
 * Moves to the first frame of row (0 .. rows - 1 of the order's pattern) of order: the frames rendered
 * next are, byte for byte, those that rendering from the song's start produces from the first time that
 * row is read in the first pass (a row repeated by a pattern loop counts from its first reading; a row
 * held by a pattern delay starts with its first tick). The loop count starts again from 0. A row that
 * playing from the start never reaches (a jump or break passes over it, or its order is never played)
 * is entered directly, with fresh channel state and the elapsed time 0, as xmsolo_seek_order does.
 * Returns XMSOLO_OK, XMSOLO_ERROR_NO_MEMORY, or XMSOLO_ERROR_INVALID_ARGUMENT (null player, order or row
 * out of range).
 */
XMSOLO_API xmsolo_error xmsolo_seek_order_row(xmsolo_player* player, int32_t order, int32_t row);

/*
 * Moves to a time of the first pass: the frames rendered next are, byte for byte, those that rendering
 * from the song's start produces from frame floor(seconds * rate) on (a product within a millionth of a
 * frame below a whole number counts as that number, so xmsolo_position.seconds lands on its frame). A time at or beyond the end of
 * the first pass goes to its end: with one pass the song has then ended; with more, the song goes on
 * with its restart. Times beyond an hour count as an hour. The loop count starts again from 0.
 * Returns XMSOLO_OK, XMSOLO_ERROR_NO_MEMORY, or XMSOLO_ERROR_INVALID_ARGUMENT (null player, a negative
 * or NaN time).
 *
 * The cost of seeking: every seek plays the song unheard from a saved state. The first seeks save one
 * (about 13 kB) at each second of the way they play, up to 256 of them (further apart in songs longer
 * than about four minutes), so later seeks, also back and forth, cost about the rendering of one second
 * of music. A seek far into a song never seeked in before costs about the rendering of the song up to
 * there. Choosing the effect set forgets the saved states.
 */
XMSOLO_API xmsolo_error xmsolo_seek_seconds(xmsolo_player* player, double seconds);

/*
 * Timing for sync. A row lasts from the tick that reads it from the pattern to the next tick that reads
 * one (the repeats a pattern delay adds belong to the row they repeat; a pattern loop reads its rows
 * again). "The last frame returned" is the last frame the render functions gave; before any frame it is
 * the song's first, and after a seek it is the frame before the seek's target in rendering from the
 * start (so after xmsolo_seek_order_row the next frame starts a new row).
 */
/* Frames left in the row of the last frame returned: at the song's start the length of row 0; 0 when
 * the next frame starts a new row (and once the song has ended). -1 for a null player. */
XMSOLO_API int64_t xmsolo_frames_to_next_row(const xmsolo_player* player);
/* The same for the tick of the last frame returned: 0 when the next frame starts a new tick. */
XMSOLO_API int64_t xmsolo_frames_to_next_tick(const xmsolo_player* player);
/*
 * As xmsolo_render_s16, but stops at the end of a row: renders at most xmsolo_frames_to_next_row frames,
 * or, when that is 0, at most the frames of the row that the next frame starts. The samples are those
 * xmsolo_render_s16 gives; only the split differs. A program that acts on rows calls it in a loop and
 * acts whenever xmsolo_frames_to_next_row is 0 before a call: the row begins at the first frame that call
 * returns. (A pull call rather than a callback from inside rendering: the caller's code never runs in
 * the middle of the engine, and it knows the row's frame before it queues the samples.)
 */
XMSOLO_API size_t xmsolo_render_row_s16(xmsolo_player* player, int16_t* interleaved_stereo, size_t frames);
/* As xmsolo_render_row_s16, in the float format of xmsolo_render_f32. */
XMSOLO_API size_t xmsolo_render_row_f32(xmsolo_player* player, float* interleaved_stereo, size_t frames);

/* What the song is. The names point into the player and live as long as it. */
typedef struct xmsolo_song_info {
    const char* name;          /* the song's name, without trailing spaces; may be empty */
    const char* tracker;       /* the program that saved the file as the file names it, without trailing
                                  spaces; may be empty */
    int32_t channels;
    int32_t song_length;       /* orders */
    int32_t restart_position;
    int32_t patterns;
    int32_t instruments;
    int32_t default_speed;
    int32_t default_bpm;
    int32_t linear_frequencies; /* 1: linear frequency table, 0: Amiga periods */
    int32_t rate;              /* the player's output rate */
    /* A file cut short opens with what it holds (as the established players do): instruments whose
     * headers it lacks are silent (named as far as the file goes), samples whose data it lacks or cuts short play as far as
     * they go (or not at all). These count them; truncated is 1 when either is above 0. */
    int32_t truncated;
    int32_t missing_instruments;
    int32_t missing_samples;
    int32_t reserved_[13];     /* room for fields of later 1.x versions; written as 0 */
} xmsolo_song_info;

/* Fills *info. Returns XMSOLO_OK or XMSOLO_ERROR_INVALID_ARGUMENT (null player or info). */
XMSOLO_API xmsolo_error xmsolo_get_song_info(const xmsolo_player* player, xmsolo_song_info* info);
/* The name of instrument index (0 .. instruments - 1), without trailing spaces; null when out of range.
 * Lives as long as the player. */
XMSOLO_API const char* xmsolo_instrument_name(const xmsolo_player* player, int32_t index);
/* The pattern order plays, or -1 when order is out of range. */
XMSOLO_API int32_t xmsolo_order_pattern(const xmsolo_player* player, int32_t order);
/* The order list: copies the patterns of the first min(capacity, song length) orders into patterns and
 * returns the song length (0 for a null player; patterns may be null when capacity is 0). */
XMSOLO_API int32_t xmsolo_get_order_list(const xmsolo_player* player, int32_t* patterns, int32_t capacity);

/* The samples of instrument index (0 .. instruments - 1): 0 when out of range or it has none. */
XMSOLO_API int32_t xmsolo_sample_count(const xmsolo_player* player, int32_t instrument);
/* The name of sample (0 .. xmsolo_sample_count - 1) of an instrument, without trailing spaces; null when
 * out of range. Songs often carry their author's message in these names. Lives as long as the player. */
XMSOLO_API const char* xmsolo_sample_name(const xmsolo_player* player, int32_t instrument, int32_t sample);

/* The rows of pattern (0 .. patterns - 1; a pattern the order list names but the file lacks has 64 empty
 * rows), or 0 when out of range. */
XMSOLO_API int32_t xmsolo_pattern_rows(const xmsolo_player* player, int32_t pattern);

/* One cell of a pattern, as the file stores it and the player reads it. */
typedef struct xmsolo_pattern_cell {
    uint8_t note;       /* 0 none, 1 (C-0) .. 96 (B-7), 97 key-off; stored values above 97 read as 0 */
    uint8_t instrument; /* 0 none, 1 .. 128; stored values above 128 read as 0 */
    uint8_t volume;     /* the volume column byte: 0 none, 0x10..0x50 volume 0..64, 0x60.. commands */
    uint8_t effect;     /* 0x00..0x23: effects 0..9, A..Z as stored (0 with parameter 0 is none) */
    uint8_t parameter;
    uint8_t reserved_[3]; /* room for later 1.x versions; written as 0 */
} xmsolo_pattern_cell;

/* Fills *cell with the cell of channel (0 .. channels - 1) at row (0 .. rows - 1) of pattern. Returns
 * XMSOLO_OK or XMSOLO_ERROR_INVALID_ARGUMENT (null player or cell, anything out of range). */
XMSOLO_API xmsolo_error xmsolo_get_pattern_cell(const xmsolo_player* player, int32_t pattern, int32_t row,
                                                int32_t channel, xmsolo_pattern_cell* cell);

/*
 * The length of one pass of the song, in frames at the player's rate: what rendering one pass gives,
 * found by reading the song's rows without mixing (a few milliseconds). A song whose end is not found
 * within an hour counts as one hour, and so does one whose rows come faster than 255 BPM at speed 1
 * allows for long (16384 rows more than that pace): a capped result, not a length rendering gives.
 * The player's own position is not disturbed. -1 for a null player or when there is no memory.
 *
 * Durations depend on the rate: a tick lasts a whole number of frames, 2.5 * rate / BPM rounded down
 * and at least one frame (the classic effect set computes it through single precision, which can give
 * one frame less; a header tempo whose ticks are shorter than a frame plays slower than written), so a
 * pass in frames is up to one frame per tick shorter than its length in the tracker's own time times
 * the rate. At 44100 Hz and 125 BPM a tick is exactly 882 frames; at 136 BPM it is 810 frames instead
 * of 810.66, and a song of such ticks renders 0.08 % shorter. Other players round ticks differently,
 * so their lengths in seconds differ by as much.
 */
XMSOLO_API int64_t xmsolo_get_duration_frames(const xmsolo_player* player);
/* The length of one pass in the tracker's own time: the sum over its ticks of 2.5 / BPM seconds, the
 * same at every rate (an hour when the frame count is capped). -1.0 for a null player or when
 * there is no memory. */
XMSOLO_API double xmsolo_get_duration_seconds(const xmsolo_player* player);

/* One channel, for visuals and sync. Taken after the last rendered tick, which may lie up to one block
 * (20 ms) beyond the last frame returned; compare last_trigger_frame with xmsolo_position.frame. */
typedef struct xmsolo_channel_state {
    int32_t note;            /* last note played, 0 = C-0 .. 95 = B-7, or -1 when none yet */
    int32_t instrument;      /* 1-based instrument number, or 0 when none yet */
    int32_t volume;          /* channel volume 0..64 */
    int32_t pan;             /* channel pan, 0 left .. 255 right */
    int32_t voice_volume;    /* what is mixed: 0..127, envelopes, fade-out and global volume applied */
    int32_t active;          /* 1 while a sample is sounding on the channel with a volume above 0 */
    int32_t muted;           /* 1 when muted with xmsolo_set_channel_muted */
    int64_t last_trigger_frame; /* frame at which the last note started, or -1 when none yet */
    uint32_t triggers;       /* notes started on the channel so far */
    int32_t reserved_[11];   /* room for fields of later 1.x versions; written as 0 */
} xmsolo_channel_state;

/* Fills *state for channel (0 .. channels - 1). Returns XMSOLO_OK or XMSOLO_ERROR_INVALID_ARGUMENT. */
XMSOLO_API xmsolo_error xmsolo_get_channel_state(const xmsolo_player* player, int32_t channel,
                                                 xmsolo_channel_state* state);
/* Mutes (muted != 0) or unmutes a channel. A muted channel goes on playing silently, so unmuting it
 * brings it back exactly where it is. Takes effect from the next block the player renders, at most
 * 20 ms after the last frame returned. Returns XMSOLO_OK or XMSOLO_ERROR_INVALID_ARGUMENT. */
XMSOLO_API xmsolo_error xmsolo_set_channel_muted(xmsolo_player* player, int32_t channel, int muted);

/*
 * Levels: what each channel really sounds like. Once enabled, every block the player renders also
 * measures, per channel, the frames that channel adds to the mix (after interpolation, volume, pan and
 * mute; before master gain, separation and mono): peak and RMS, left and right, at full scale 1.0 (the
 * scale of xmsolo_render_f32). Off by default. Each channel is mixed once more on its own to be
 * measured, so measuring costs about twice what mixing does; nothing when off. Enabling or disabling
 * never changes what is rendered.
 */
typedef struct xmsolo_channel_levels {
    float peak_left;  /* largest magnitude of a frame, 0 .. (may exceed 1 before clipping) */
    float peak_right;
    float rms_left;   /* root mean square over the block */
    float rms_right;
    float reserved_[4]; /* room for fields of later 1.x versions; written as 0 */
} xmsolo_channel_levels;

/* Turns the measuring on (enabled != 0) or off. Levels start at 0 and follow from the next block the
 * player renders. Returns XMSOLO_OK or XMSOLO_ERROR_INVALID_ARGUMENT (null player). */
XMSOLO_API xmsolo_error xmsolo_enable_levels(xmsolo_player* player, int enabled);
/* Fills *levels for channel (0 .. channels - 1) with the levels of the last block the player rendered:
 * the block (20 ms) that holds the last frame returned, like xmsolo_get_channel_state. All 0 when
 * levels are off, before the first block and for a muted or silent channel. Returns XMSOLO_OK or
 * XMSOLO_ERROR_INVALID_ARGUMENT (null player or levels, channel out of range). */
XMSOLO_API xmsolo_error xmsolo_get_channel_levels(const xmsolo_player* player, int32_t channel,
                                                  xmsolo_channel_levels* levels);

/*
 * Render settings, per player. Every setting starts at its default, and with every setting at its
 * default a player renders exactly the bytes described above. Separation, mono and gain apply to the
 * next frame returned; the others from the next block the player renders (at most 20 ms later).
 * Positions count the frames returned; xmsolo_get_duration_frames gives the length at tempo factor 1.
 * A key outside the list or a value outside its range is refused with XMSOLO_ERROR_INVALID_ARGUMENT
 * and the setting stays as it was; values that are flags or choices must be whole numbers.
 */
typedef enum xmsolo_render_option {
    XMSOLO_OPTION_STEREO_SEPARATION = 0, /* percent, 0 (both sides the same) .. 200; default 100 */
    XMSOLO_OPTION_GAIN_DB = 1,           /* master gain in dB, -96 .. 36; default 0. Clipped as always */
    XMSOLO_OPTION_MONO = 2,              /* 1: both sides (left + right) / 2; default 0 */
    XMSOLO_OPTION_INTERPOLATION = 3,     /* an xmsolo_interpolation; default XMSOLO_INTERPOLATION_LINEAR */
    XMSOLO_OPTION_VOLUME_RAMPING = 4,    /* 1 (default): volume and pan changes glide over about 3 ms;
                                            0: they apply at once (clicks, as some trackers play) */
    XMSOLO_OPTION_TEMPO_FACTOR = 5,      /* 1/16 .. 16; default 1. 2 plays the ticks twice as fast: each
                                            tick's frames are divided by it, rounded to nearest */
    XMSOLO_OPTION_PITCH_FACTOR = 6,      /* 1/16 .. 16; default 1. 2 plays every voice an octave higher */
    XMSOLO_OPTION_COUNT = 7,             /* the number of keys; not a key */
    XMSOLO_OPTION_RANGE_MIN_ = -2147483647 - 1, /* not options: every int is a value (see xmsolo_error) */
    XMSOLO_OPTION_RANGE_MAX_ = 2147483647
} xmsolo_render_option;

/* How a voice reads between the frames of its sample. */
typedef enum xmsolo_interpolation {
    XMSOLO_INTERPOLATION_NONE = 0,   /* the frame at or before the position: raw, bright, aliased */
    XMSOLO_INTERPOLATION_LINEAR = 1, /* between the two frames around the position (the default) */
    XMSOLO_INTERPOLATION_CUBIC = 2,  /* a cubic (Catmull-Rom) spline through four frames */
    XMSOLO_INTERPOLATION_SINC = 3,   /* an 8-tap windowed-sinc low-pass filter: the least aliasing */
    XMSOLO_INTERPOLATION_RANGE_MIN_ = -2147483647 - 1, /* not choices: every int is a value (see xmsolo_error) */
    XMSOLO_INTERPOLATION_RANGE_MAX_ = 2147483647
} xmsolo_interpolation;

/* Sets one render setting. Returns XMSOLO_OK or XMSOLO_ERROR_INVALID_ARGUMENT (null player, unknown key,
 * value out of range or not a number). */
XMSOLO_API xmsolo_error xmsolo_set_render_option(xmsolo_player* player, xmsolo_render_option key, double value);
/* Writes a render setting's current value to *value. Returns XMSOLO_OK or XMSOLO_ERROR_INVALID_ARGUMENT
 * (null player or value, unknown key). */
XMSOLO_API xmsolo_error xmsolo_get_render_option(const xmsolo_player* player, xmsolo_render_option key,
                                                 double* value);

#ifdef __cplusplus
}
#endif

#endif /* XMSOLO_XMSOLO_H */
