// The stream layer: every module byte is read through five callbacks, given with each load.
#pragma once
#include <cstdint>

using OpenCallback = void* (*)(const void* name);
using CloseCallback = void (*)(void* handle);
using ReadCallback = int32_t (*)(void* buffer, int32_t count, void* handle);
using SeekCallback = void (*)(void* handle, int32_t offset, int8_t mode);
using TellCallback = int32_t (*)(void* handle);

struct StreamCallbacks {
    OpenCallback open;
    CloseCallback close;
    ReadCallback read;
    SeekCallback seek;
    TellCallback tell;
};

struct Stream {
    StreamCallbacks callbacks;
    void* handle;
};

// True when all five callbacks are present.
bool StreamCallbacksComplete(const StreamCallbacks* callbacks);

// Opens name through the callbacks (copied into the stream); null when they are incomplete, the open
// callback returns null or memory runs out.
Stream* StreamOpen(const StreamCallbacks* callbacks, const void* name);
void StreamClose(Stream* stream);
int32_t StreamRead(void* buffer, int32_t count, Stream* stream);
void StreamSeek(Stream* stream, int32_t offset, int32_t mode);
int32_t StreamTell(Stream* stream);
