#include "loader/stream.h"

#include <cstdlib>

namespace {
OpenCallback openCallback = nullptr;
CloseCallback closeCallback = nullptr;
ReadCallback readCallback = nullptr;
SeekCallback seekCallback = nullptr;
TellCallback tellCallback = nullptr;
}  // namespace

void SetStreamCallbacks(OpenCallback open, CloseCallback close, ReadCallback read, SeekCallback seek,
                        TellCallback tell) {
    if (open && close && read && seek && tell) {
        openCallback = open;
        closeCallback = close;
        readCallback = read;
        seekCallback = seek;
        tellCallback = tell;
    } else {
        openCallback = nullptr;
        closeCallback = nullptr;
        readCallback = nullptr;
        seekCallback = nullptr;
        tellCallback = nullptr;
    }
}

bool StreamCallbacksRegistered() {
    return openCallback && closeCallback && readCallback && seekCallback && tellCallback;
}

Stream* StreamOpen(const void* name) {
    // The table is all or nothing; with nothing registered there is nothing to open.
    if (!StreamCallbacksRegistered()) return nullptr;
    auto* stream = static_cast<Stream*>(std::calloc(1, sizeof(Stream)));
    if (stream == nullptr) return nullptr;
    stream->handle = openCallback(name);
    if (stream->handle == nullptr) {
        std::free(stream);
        return nullptr;
    }
    return stream;
}

void StreamClose(Stream* stream) {
    if (stream == nullptr) return;
    closeCallback(stream->handle);
    std::free(stream);
}

int32_t StreamRead(void* buffer, int32_t count, Stream* stream) {
    if (stream == nullptr) return 0;
    return readCallback(buffer, count, stream->handle);
}

void StreamSeek(Stream* stream, int32_t offset, int32_t mode) {
    if (stream == nullptr) return;
    seekCallback(stream->handle, offset, static_cast<int8_t>(mode));
}

int32_t StreamTell(Stream* stream) {
    if (stream == nullptr) return 0;
    return tellCallback(stream->handle);
}
