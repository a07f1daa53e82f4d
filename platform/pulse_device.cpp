// Output device straight on a PulseAudio server (or PipeWire's server for PulseAudio clients): the
// server asks for bytes from its own thread, and they are copied from the looping buffer. Unlike a
// library in between, the server keeps what it holds addressable by byte index, so audio it holds but
// has not played can be replaced (a key is heard at once) and a pause stops at once by corking.
#include "platform/pulse_device.h"

#include "platform/platform.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t FRAME_BYTES = 4;
constexpr uint32_t MS_PER_SECOND = 1000;
// What the server keeps queued: deep enough that a loaded machine does not run it dry.
constexpr uint32_t QUEUE_MS = 250;
// The server asks for at least this much at a time, which sets how often the program wakes.
constexpr uint32_t REQUEST_MS = 60;
// Replaced audio starts this far after what the server had played when asked, to allow for the time
// the new bytes take to reach it (what it has played meanwhile stays as it was).
constexpr uint32_t REPLACE_MARGIN_MS = 10;

pa_threaded_mainloop* loop = nullptr;
pa_context* context = nullptr;
pa_stream* stream = nullptr;
std::string lastError;

// Set and read under the main loop's lock.
const uint8_t* loopBuffer = nullptr;
uint32_t loopBytes = 0;
bool started = false;
uint32_t readOffset = 0;
uint64_t taken = 0;          // bytes handed to the server: its write index
uint32_t queueBytes = 0;     // the most the server holds
uint32_t marginBytes = 0;
Event* positionEvent = nullptr;
std::atomic<uint64_t> position{0};  // taken less what the server may still hold unplayed

uint32_t BytesOf(uint32_t ms, int32_t rate) { return static_cast<uint32_t>(rate) * ms / MS_PER_SECOND * FRAME_BYTES; }

void OnContextState(pa_context*, void*) { pa_threaded_mainloop_signal(loop, 0); }
void OnStreamState(pa_stream*, void*) { pa_threaded_mainloop_signal(loop, 0); }
void OnDone(pa_stream*, int, void*) { pa_threaded_mainloop_signal(loop, 0); }

// Copies bytes from the looping buffer at offset on into the server's stream at the write index, or
// at index when seek is absolute.
void SendFromLoop(uint32_t offset, size_t bytes, int64_t index, pa_seek_mode_t seek) {
    while (bytes > 0) {
        const size_t run = std::min<size_t>(bytes, loopBytes - offset);
        pa_stream_write(stream, loopBuffer + offset, run, nullptr, index, seek);
        bytes -= run;
        offset = offset + run == loopBytes ? 0 : static_cast<uint32_t>(offset + run);
        index = 0;
        seek = PA_SEEK_RELATIVE;
    }
}

void PublishPosition() { position.store(taken > queueBytes ? taken - queueBytes : 0); }

void OnWrite(pa_stream*, size_t bytes, void*) {
    if (!started || loopBuffer == nullptr || loopBytes == 0) return;  // Write sends what was asked meanwhile
    bytes -= bytes % FRAME_BYTES;
    SendFromLoop(readOffset, bytes, 0, PA_SEEK_RELATIVE);
    readOffset = static_cast<uint32_t>((readOffset + bytes) % loopBytes);
    taken += bytes;
    PublishPosition();
    EventSignal(positionEvent);
}

void Fail(const char* what) {
    lastError = std::string(what) + ": " + pa_strerror(context != nullptr ? pa_context_errno(context) : PA_ERR_UNKNOWN);
}

// Waits, with the lock held, for an operation to finish.
void Await(pa_operation* operation) {
    if (operation == nullptr) return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(operation);
}

void Release() {
    if (loop != nullptr) pa_threaded_mainloop_stop(loop);
    if (stream != nullptr) {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
    if (context != nullptr) {
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    if (loop != nullptr) {
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }
}

bool Connect(int32_t rate) {
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "xmplay");
    if (context == nullptr) {
        lastError = "no context";
        return false;
    }
    pa_context_set_state_callback(context, OnContextState, nullptr);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        Fail("connecting");
        return false;
    }
    pa_threaded_mainloop_lock(loop);
    if (pa_threaded_mainloop_start(loop) < 0) {
        pa_threaded_mainloop_unlock(loop);
        lastError = "no thread";
        return false;
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            Fail("connecting");
            pa_threaded_mainloop_unlock(loop);
            return false;
        }
        pa_threaded_mainloop_wait(loop);
    }
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), 2};
    stream = pa_stream_new(context, "xmplay", &spec, nullptr);
    if (stream == nullptr) {
        Fail("creating the stream");
        pa_threaded_mainloop_unlock(loop);
        return false;
    }
    pa_stream_set_state_callback(stream, OnStreamState, nullptr);
    pa_stream_set_write_callback(stream, OnWrite, nullptr);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = BytesOf(QUEUE_MS, rate);
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = BytesOf(REQUEST_MS, rate);
    attributes.fragsize = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_NOT_MONOTONIC);
    if (pa_stream_connect_playback(stream, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
        Fail("connecting the stream");
        pa_threaded_mainloop_unlock(loop);
        return false;
    }
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state)) {
            Fail("connecting the stream");
            pa_threaded_mainloop_unlock(loop);
            return false;
        }
        pa_threaded_mainloop_wait(loop);
    }
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream);
    queueBytes = granted != nullptr ? std::max(granted->tlength, attributes.tlength) : attributes.tlength;
    marginBytes = BytesOf(REPLACE_MARGIN_MS, rate);
    pa_threaded_mainloop_unlock(loop);
    return true;
}

}  // namespace

namespace pulse_device {

bool Open(int32_t rate) {
    if (loop != nullptr) return false;
    lastError.clear();
    loopBuffer = nullptr;
    loopBytes = 0;
    started = false;
    readOffset = 0;
    taken = 0;
    position.store(0);
    positionEvent = nullptr;
    loop = pa_threaded_mainloop_new();
    if (loop == nullptr) {
        lastError = "no main loop";
        return false;
    }
    if (!Connect(rate)) {
        Release();
        return false;
    }
    return true;
}

void Prepare(const int16_t* buffer, uint32_t bytes) {
    if (loop == nullptr) return;
    pa_threaded_mainloop_lock(loop);
    loopBuffer = reinterpret_cast<const uint8_t*>(buffer);
    loopBytes = bytes & ~(FRAME_BYTES - 1);
    pa_threaded_mainloop_unlock(loop);
}

void Write() {
    if (loop == nullptr) return;
    pa_threaded_mainloop_lock(loop);
    readOffset = 0;
    taken = 0;
    position.store(0);
    started = true;
    // What the server asked for before there was anything to give.
    const size_t asked = pa_stream_writable_size(stream);
    if (asked != static_cast<size_t>(-1) && asked > 0) OnWrite(stream, asked, nullptr);
    Await(pa_stream_cork(stream, 0, OnDone, nullptr));
    pa_threaded_mainloop_unlock(loop);
}

uint32_t Position() { return static_cast<uint32_t>(position.load()); }

void Reset() {
    if (loop == nullptr) return;
    pa_threaded_mainloop_lock(loop);
    started = false;
    Await(pa_stream_cork(stream, 1, OnDone, nullptr));
    Await(pa_stream_flush(stream, OnDone, nullptr));
    pa_threaded_mainloop_unlock(loop);
}

void Unprepare() {
    if (loop == nullptr) return;
    pa_threaded_mainloop_lock(loop);
    loopBuffer = nullptr;
    loopBytes = 0;
    pa_threaded_mainloop_unlock(loop);
}

void Close() {
    if (loop == nullptr) return;
    pa_threaded_mainloop_lock(loop);
    positionEvent = nullptr;
    started = false;
    loopBuffer = nullptr;
    loopBytes = 0;
    pa_threaded_mainloop_unlock(loop);
    Release();
}

bool Notify(Event* event) {
    if (loop == nullptr) return false;
    pa_threaded_mainloop_lock(loop);
    positionEvent = event;
    pa_threaded_mainloop_unlock(loop);
    return true;
}

void Pause(bool paused) {
    if (loop == nullptr) return;
    pa_threaded_mainloop_lock(loop);
    pa_operation* operation = pa_stream_cork(stream, paused ? 1 : 0, nullptr, nullptr);
    if (operation != nullptr) pa_operation_unref(operation);
    pa_threaded_mainloop_unlock(loop);
}

void Lock() {
    if (loop != nullptr) pa_threaded_mainloop_lock(loop);
}

void Unlock() {
    if (loop != nullptr) pa_threaded_mainloop_unlock(loop);
}

void Replay(uint32_t from) {
    if (loop == nullptr || !started || loopBuffer == nullptr) return;
    // The server's read index: everything before it has been played (or is in the sink's hands).
    Await(pa_stream_update_timing_info(stream, OnDone, nullptr));
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    if (timing == nullptr || timing->read_index_corrupt || timing->write_index_corrupt) return;
    // from counts as the position does, in 32 bits, at most one buffer behind what was taken.
    const uint64_t fromIndex = taken - static_cast<uint32_t>(static_cast<uint32_t>(taken) - from);
    const int64_t read = timing->read_index;
    uint64_t index = read < 0 ? 0 : static_cast<uint64_t>(read) + marginBytes;
    index = std::max(index, fromIndex);
    index -= index % FRAME_BYTES;
    // Only what the buffer still holds can be sent again.
    if (index >= taken || taken - index > loopBytes) return;
    const uint32_t offset = static_cast<uint32_t>(index % loopBytes);
    SendFromLoop(offset, static_cast<size_t>(taken - index), static_cast<int64_t>(index), PA_SEEK_ABSOLUTE);
}

const char* Error() { return lastError.c_str(); }

}  // namespace pulse_device
