// Opening a song from memory, a file or the caller's stream, and closing it.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/player_record.h"
#include "mixer/kernel_choice.h"
#include "render/render.h"
#include "replay/replay.h"

namespace {

// The stream layer counts in 32 bits; no XM file comes near that.
constexpr int64_t MAX_STREAM_BYTES = INT32_MAX;

enum : int8_t { SEEK_FROM_START = 0, SEEK_FROM_HERE = 1, SEEK_FROM_END = 2 };

// Memory: the caller's bytes, read during the load only.
struct MemorySource {
    const uint8_t* data;
    int64_t size;
    int64_t position;
};

void* MemoryOpen(const void* name) { return const_cast<void*>(name); }
void NothingToClose(void*) {}

int32_t MemoryRead(void* buffer, int32_t count, void* handle) {
    auto* m = static_cast<MemorySource*>(handle);
    if (count <= 0 || m->position >= m->size) return 0;
    const int64_t n = count < m->size - m->position ? count : m->size - m->position;
    std::memcpy(buffer, m->data + m->position, static_cast<size_t>(n));
    m->position += n;
    return static_cast<int32_t>(n);
}

void MemorySeek(void* handle, int32_t offset, int8_t mode) {
    auto* m = static_cast<MemorySource*>(handle);
    const int64_t base = mode == SEEK_FROM_START ? 0 : mode == SEEK_FROM_HERE ? m->position : m->size;
    const int64_t target = base + offset;
    m->position = target < 0 ? 0 : (target > m->size ? m->size : target);
}

int32_t MemoryTell(void* handle) { return static_cast<int32_t>(static_cast<MemorySource*>(handle)->position); }

constexpr StreamCallbacks MEMORY_STREAM{MemoryOpen, NothingToClose, MemoryRead, MemorySeek, MemoryTell};

// The caller's stream, through its three functions.
struct CallerSource {
    const xmsolo_callbacks* callbacks;
    void* user;
    bool tooLarge;
    bool seekFailed;  // from then on the stream is not where the loader thinks: it reads nothing more
};

int32_t CallerRead(void* buffer, int32_t count, void* handle) {
    auto* c = static_cast<CallerSource*>(handle);
    if (count <= 0) return 0;
    if (c->seekFailed) return -1;
    const size_t n = c->callbacks->read(c->user, buffer, static_cast<size_t>(count));
    return n > static_cast<size_t>(count) ? -1 : static_cast<int32_t>(n);
}

void CallerSeek(void* handle, int32_t offset, int8_t mode) {
    auto* c = static_cast<CallerSource*>(handle);
    // A failed seek shows in the next tell, which the loader checks after every seek.
    if (c->callbacks->seek(c->user, offset, mode) != 0) c->seekFailed = true;
}

int32_t CallerTell(void* handle) {
    auto* c = static_cast<CallerSource*>(handle);
    if (c->seekFailed) return -1;
    const int64_t position = c->callbacks->tell(c->user);
    if (position > MAX_STREAM_BYTES) {
        c->tooLarge = true;
        return -1;
    }
    return position < 0 ? -1 : static_cast<int32_t>(position);
}

constexpr StreamCallbacks CALLER_STREAM{MemoryOpen, NothingToClose, CallerRead, CallerSeek, CallerTell};

// Files through stdio, for systems without anything better; the same callbacks as the caller's.
size_t FileRead(void* user, void* buffer, size_t bytes) { return std::fread(buffer, 1, bytes, static_cast<FILE*>(user)); }

int FileSeek(void* user, int64_t offset, int whence) {
    if (offset < LONG_MIN || offset > LONG_MAX) return -1;
    const int origin = whence == SEEK_FROM_START ? SEEK_SET : whence == SEEK_FROM_HERE ? SEEK_CUR : SEEK_END;
    return std::fseek(static_cast<FILE*>(user), static_cast<long>(offset), origin);
}

int64_t FileTell(void* user) { return std::ftell(static_cast<FILE*>(user)); }

constexpr xmsolo_callbacks FILE_STREAM{FileRead, FileSeek, FileTell};

// What a file that cannot seek may hold: far more than any XM module needs (the largest real ones hold
// a few tens of megabytes), so an endless stream costs no more memory than this.
constexpr size_t MAX_UNSEEKABLE_BYTES = size_t{256} << 20;
constexpr size_t FIRST_READ_BYTES = size_t{1} << 16;
constexpr char XM_START[] = "Extended Module: ";
constexpr size_t XM_START_LENGTH = sizeof XM_START - 1;

xmsolo_player* Fail(xmsolo_error* error, xmsolo_error code);

// Reads what is left of file into memory and opens that. Reading stops early once the start is not a
// module's (the loader refuses it by that alone), and past MAX_UNSEEKABLE_BYTES.
xmsolo_player* OpenUnseekable(FILE* file, int32_t rate, xmsolo_error* error) {
    std::clearerr(file);
    uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    xmsolo_error code = XMSOLO_OK;
    for (;;) {
        if (size == capacity) {
            const size_t grown = capacity == 0 ? FIRST_READ_BYTES : 2 * capacity;
            const size_t wanted = grown < MAX_UNSEEKABLE_BYTES + 1 ? grown : MAX_UNSEEKABLE_BYTES + 1;
            auto* more = static_cast<uint8_t*>(std::realloc(bytes, wanted));
            if (more == nullptr) {
                code = XMSOLO_ERROR_NO_MEMORY;
                break;
            }
            bytes = more;
            capacity = wanted;
        }
        const size_t n = std::fread(bytes + size, 1, capacity - size, file);
        size += n;
        if (size > MAX_UNSEEKABLE_BYTES) {
            code = XMSOLO_ERROR_TOO_LARGE;
            break;
        }
        const size_t compared = size < XM_START_LENGTH ? size : XM_START_LENGTH;
        if (std::memcmp(bytes, XM_START, compared) != 0) break;
        if (n == 0) {
            if (std::ferror(file) != 0) code = XMSOLO_ERROR_FILE;
            break;
        }
    }
    xmsolo_player* player = code == XMSOLO_OK ? xmsolo_open_memory(bytes, size, rate, &code) : nullptr;
    std::free(bytes);
    if (error != nullptr) *error = code;
    return player;
}

bool ValidRate(int32_t rate) { return rate >= XMSOLO_MIN_RATE && rate <= XMSOLO_MAX_RATE; }

xmsolo_player* Fail(xmsolo_error* error, xmsolo_error code) {
    if (error != nullptr) *error = code;
    return nullptr;
}

// Makes the handle around a loaded module (which it then owns), or releases the module and fails.
xmsolo_player* MakePlayer(Module* module, int32_t rate, xmsolo_error* error) {
    auto* p = static_cast<xmsolo_player*>(std::calloc(1, sizeof(xmsolo_player)));
    if (p == nullptr) {
        UnloadModule(module);
        return Fail(error, XMSOLO_ERROR_NO_MEMORY);
    }
    module->tickHandler = SequencerTick;
    p->module = module;
    InitPlayer(&p->player, module, rate);
    const auto frames = static_cast<size_t>(p->player.mix.blockLength);
    p->block = static_cast<float*>(std::calloc(frames * FRAME_FLOATS, sizeof(float)));
    p->scratch = static_cast<float*>(std::calloc(frames * FRAME_FLOATS, sizeof(float)));
    // A tick lasts at least one frame, so a block holds at most one mark per frame, after the carried one.
    p->marks = static_cast<TickMark*>(std::calloc(frames + 1, sizeof(TickMark)));
    if (p->block == nullptr || p->scratch == nullptr || p->marks == nullptr) {
        xmsolo_close(p);
        return Fail(error, XMSOLO_ERROR_NO_MEMORY);
    }
    p->passes = 1;
    p->options = RenderOptions{};  // the record came from calloc: every setting at its default
    // A song opened through the library plays with every XM effect; the classic subset is chosen apart.
    p->player.effects = EFFECTS_FULL;
    RestartSong(p);
    if (error != nullptr) *error = XMSOLO_OK;
    return p;
}

xmsolo_player* Open(const StreamCallbacks* stream, void* source, int32_t rate, xmsolo_error* error) {
    LoadError reason = LOAD_OK;
    Module* module = LoadModule(stream, source, nullptr, LIBRARY_LOAD_OPTIONS, &reason);
    if (module == nullptr) return Fail(error, PublicError(reason));
    return MakePlayer(module, rate, error);
}

}  // namespace

extern "C" {

uint32_t xmsolo_version(void) { return XMSOLO_VERSION; }

const char* xmsolo_version_string(void) { return XMSOLO_VERSION_STRING; }

const char* xmsolo_mix_kernels(void) { return MixKernelsName(ChosenMixKernels()); }

xmsolo_player* xmsolo_open_memory(const void* data, size_t size, int32_t rate, xmsolo_error* error) {
    if (data == nullptr && size != 0) return Fail(error, XMSOLO_ERROR_INVALID_ARGUMENT);
    if (!ValidRate(rate)) return Fail(error, XMSOLO_ERROR_BAD_RATE);
    if (size > static_cast<size_t>(MAX_STREAM_BYTES)) return Fail(error, XMSOLO_ERROR_TOO_LARGE);
    MemorySource source{static_cast<const uint8_t*>(data), static_cast<int64_t>(size), 0};
    return Open(&MEMORY_STREAM, &source, rate, error);
}

xmsolo_player* xmsolo_open_callbacks(const xmsolo_callbacks* callbacks, void* user, int32_t rate,
                                     xmsolo_error* error) {
    if (callbacks == nullptr || callbacks->read == nullptr || callbacks->seek == nullptr ||
        callbacks->tell == nullptr)
        return Fail(error, XMSOLO_ERROR_INVALID_ARGUMENT);
    if (!ValidRate(rate)) return Fail(error, XMSOLO_ERROR_BAD_RATE);
    CallerSource source{callbacks, user, false, false};
    xmsolo_error code = XMSOLO_OK;
    xmsolo_player* player = Open(&CALLER_STREAM, &source, rate, &code);
    if (player == nullptr && source.tooLarge) code = XMSOLO_ERROR_TOO_LARGE;
    if (error != nullptr) *error = code;
    return player;
}

xmsolo_player* xmsolo_open_file(const char* path, int32_t rate, xmsolo_error* error) {
    if (path == nullptr) return Fail(error, XMSOLO_ERROR_INVALID_ARGUMENT);
    if (!ValidRate(rate)) return Fail(error, XMSOLO_ERROR_BAD_RATE);
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return Fail(error, XMSOLO_ERROR_FILE);
    // A FIFO or a device that cannot seek is read whole first, as far as a module can be.
    if (std::fseek(file, 0, SEEK_END) != 0) {
        xmsolo_player* player = OpenUnseekable(file, rate, error);
        std::fclose(file);
        return player;
    }
    std::rewind(file);
    // Something that opens but cannot be read (a folder) fails here, before its size is asked for.
    if (std::fgetc(file) == EOF && std::ferror(file) != 0) {
        std::fclose(file);
        return Fail(error, XMSOLO_ERROR_FILE);
    }
    std::rewind(file);
    xmsolo_error code = XMSOLO_OK;
    xmsolo_player* player = xmsolo_open_callbacks(&FILE_STREAM, file, rate, &code);
    // What the stream could not deliver is the file's failure, not the song's.
    if (code == XMSOLO_ERROR_STREAM || (code != XMSOLO_OK && std::ferror(file) != 0)) code = XMSOLO_ERROR_FILE;
    std::fclose(file);
    if (error != nullptr) *error = code;
    return player;
}

void xmsolo_close(xmsolo_player* player) {
    if (player == nullptr) return;
    UnloadModule(player->module);
    std::free(player->block);
    std::free(player->scratch);
    std::free(player->marks);
    ForgetSeekMap(player);
    std::free(player);
}

}  // extern "C"
