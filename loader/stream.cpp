/*
 * Puts a caller's table of five callbacks behind one heap-allocated Stream that holds an opened
 * handle. StreamOpen copies the table and opens the handle, read, seek and tell forward to the
 * copied callbacks, and StreamClose closes the handle and frees the block, so it must be the last
 * call on a stream. Given a null stream, those four do nothing or return 0.
 */
#include "loader/stream.h"

#include <cstdlib>

bool StreamCallbacksComplete(const StreamCallbacks* c) {
    return c != nullptr && c->open && c->close && c->read && c->seek && c->tell;
}

Stream* StreamOpen(const StreamCallbacks* callbacks, const void* name) {
    // The table is all or nothing; with nothing registered there is nothing to open.
    if (!StreamCallbacksComplete(callbacks)) return nullptr;
    auto* stream = static_cast<Stream*>(std::calloc(1, sizeof(Stream)));
    if (stream == nullptr) return nullptr;
    // The copy means later changes to the caller's table do not reach this stream.
    stream->callbacks = *callbacks;
    stream->handle = callbacks->open(name);
    // A failed open frees the block, so every returned stream holds a handle from open.
    if (stream->handle == nullptr) {
        std::free(stream);
        return nullptr;
    }
    return stream;
}

void StreamClose(Stream* stream) {
    if (stream == nullptr) return;
    stream->callbacks.close(stream->handle);
    std::free(stream);
}

int32_t StreamRead(void* buffer, int32_t count, Stream* stream) {
    if (stream == nullptr) return 0;
    return stream->callbacks.read(buffer, count, stream->handle);
}

void StreamSeek(Stream* stream, int32_t offset, int32_t mode) {
    if (stream == nullptr) return;
    // Narrowed to int8_t to match the seek callback's signature.
    stream->callbacks.seek(stream->handle, offset, static_cast<int8_t>(mode));
}

int32_t StreamTell(Stream* stream) {
    if (stream == nullptr) return 0;
    return stream->callbacks.tell(stream->handle);
}
