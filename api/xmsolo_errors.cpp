// Error codes: the loader's reasons in public terms, and their texts.
#include "api/player_record.h"

// Maps each loader reason to one public code. INVALID_ARGUMENT, BAD_RATE, FILE and TOO_LARGE never
// come from here.
xmsolo_error PublicError(LoadError error) {
    // With no default label, compilers that warn on unhandled enumerators flag any LoadError added
    // without a case here.
    switch (error) {
        case LOAD_OK: return XMSOLO_OK;
        case LOAD_NOT_XM: return XMSOLO_ERROR_NOT_XM;
        case LOAD_TRUNCATED: return XMSOLO_ERROR_TRUNCATED;
        case LOAD_DAMAGED: return XMSOLO_ERROR_DAMAGED;
        case LOAD_UNSUPPORTED_CHANNELS: return XMSOLO_ERROR_UNSUPPORTED_CHANNELS;
        case LOAD_UNSUPPORTED_SONG_LENGTH: return XMSOLO_ERROR_UNSUPPORTED_SONG_LENGTH;
        case LOAD_UNSUPPORTED_PATTERNS: return XMSOLO_ERROR_UNSUPPORTED_PATTERNS;
        case LOAD_UNSUPPORTED_INSTRUMENTS: return XMSOLO_ERROR_UNSUPPORTED_INSTRUMENTS;
        case LOAD_UNSUPPORTED_SAMPLES: return XMSOLO_ERROR_UNSUPPORTED_SAMPLES;
        case LOAD_UNSUPPORTED_ROWS: return XMSOLO_ERROR_UNSUPPORTED_ROWS;
        case LOAD_UNSUPPORTED_TEMPO: return XMSOLO_ERROR_UNSUPPORTED_TEMPO;
        case LOAD_NO_MEMORY: return XMSOLO_ERROR_NO_MEMORY;
        case LOAD_STREAM_FAILED: return XMSOLO_ERROR_STREAM;
    }
    // A value outside LoadError's named reasons, such as one cast from an integer, is reported as
    // a damaged module.
    return XMSOLO_ERROR_DAMAGED;
}

// Returns string literals with static storage: the caller never frees them, and they stay valid
// for the program's life.
extern "C" const char* xmsolo_error_text(xmsolo_error error) {
    switch (error) {
        case XMSOLO_OK: return "no error";
        case XMSOLO_ERROR_INVALID_ARGUMENT: return "invalid argument";
        // The limits in these texts are written out, not taken from the constants, so each must
        // change with the check it describes.
        case XMSOLO_ERROR_BAD_RATE: return "unsupported rate: 8000 to 192000 frames per second";
        case XMSOLO_ERROR_NOT_XM: return "not an XM module";
        case XMSOLO_ERROR_TRUNCATED: return "truncated XM module";
        case XMSOLO_ERROR_DAMAGED: return "damaged XM module";
        case XMSOLO_ERROR_UNSUPPORTED_CHANNELS: return "unsupported: no channels or more than 32 channels";
        case XMSOLO_ERROR_UNSUPPORTED_SONG_LENGTH: return "unsupported: no orders or more than 256 orders";
        case XMSOLO_ERROR_UNSUPPORTED_PATTERNS: return "unsupported: more than 256 patterns";
        case XMSOLO_ERROR_UNSUPPORTED_INSTRUMENTS: return "unsupported: more than 128 instruments";
        case XMSOLO_ERROR_UNSUPPORTED_SAMPLES: return "unsupported: more than 32 samples in an instrument";
        case XMSOLO_ERROR_UNSUPPORTED_ROWS: return "unsupported: a pattern with no rows or more than 256 rows";
        case XMSOLO_ERROR_UNSUPPORTED_TEMPO: return "unsupported: a default tempo of 0 or above 32767 BPM";
        case XMSOLO_ERROR_NO_MEMORY: return "out of memory";
        case XMSOLO_ERROR_STREAM: return "the stream failed to read, seek or tell";
        case XMSOLO_ERROR_FILE: return "cannot open or read the file";
        case XMSOLO_ERROR_TOO_LARGE: return "too large: more than any XM module needs";
        // The range markers bound the enum and name no error; they, and any value outside the
        // enum, get the text below.
        case XMSOLO_ERROR_RANGE_MIN_:
        case XMSOLO_ERROR_RANGE_MAX_: break;
    }
    return "unknown error";
}
