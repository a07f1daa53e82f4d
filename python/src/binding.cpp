// The C API for Python, one method per call: the package (xmsolo/__init__.py) turns these into the
// Player class, its records and its exceptions. New calls of the header become one more method here.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include <xmsolo/xmsolo.h>

namespace py = pybind11;

namespace {

// Raised by the package as xmsolo.Error with the library's code and text.
py::object error_type;

[[noreturn]] void Raise(xmsolo_error code) {
    PyErr_SetObject(error_type.ptr(), py::make_tuple(static_cast<int>(code), xmsolo_error_text(code)).ptr());
    throw py::error_already_set();
}

void Check(xmsolo_error code) {
    if (code != XMSOLO_OK) Raise(code);
}

constexpr int STEREO = 2;

// One player. Calls on it are serialised, since rendering lets go of the interpreter lock and a
// player takes one thread at a time.
class Handle {
    // Runs call with the player to itself; a closed player raises ValueError.
    template <typename Call>
    auto Locked(Call call) {
        if (player_ == nullptr) throw py::value_error("the player is closed");
        std::lock_guard<std::mutex> lock(mutex_);
        return call();
    }

    // As Locked, for the calls that may take a while (seeking plays the song unheard): the interpreter
    // lock is let go meanwhile. call returns the library's code.
    template <typename Call>
    void Unlocked(Call call) {
        if (player_ == nullptr) throw py::value_error("the player is closed");
        xmsolo_error code = XMSOLO_OK;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> lock(mutex_);
            code = call();
        }
        Check(code);
    }

public:
    // From bytes in memory, or from the file at path (bytes in the file system's encoding).
    static std::unique_ptr<Handle> FromMemory(py::buffer data, int32_t rate) {
        const py::buffer_info bytes = data.request();
        const size_t size = static_cast<size_t>(bytes.size * bytes.itemsize);
        return Opened([&](xmsolo_error* code) { return xmsolo_open_memory(bytes.ptr, size, rate, code); });
    }
    static std::unique_ptr<Handle> FromFile(const std::string& path, int32_t rate) {
        return Opened([&](xmsolo_error* code) { return xmsolo_open_file(path.c_str(), rate, code); });
    }
    Handle() = default;
    ~Handle() { xmsolo_close(player_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        xmsolo_close(player_);
        player_ = nullptr;
    }
    bool Closed() const { return player_ == nullptr; }

    // Renders into a fresh (frames, 2) array; the rows after the last one written are cut off.
    template <typename Sample>
    py::array_t<Sample> Render(int64_t frames) {
        if (frames < 0) Raise(XMSOLO_ERROR_INVALID_ARGUMENT);
        py::array_t<Sample> out({static_cast<py::ssize_t>(frames), static_cast<py::ssize_t>(STEREO)});
        Sample* data = out.mutable_data();
        size_t got = 0;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> lock(mutex_);
            got = RenderInto(data, static_cast<size_t>(frames));
        }
        if (got < static_cast<size_t>(frames)) out.resize({static_cast<py::ssize_t>(got), static_cast<py::ssize_t>(STEREO)});
        return out;
    }

    void SetLoops(int32_t passes) { Locked([&] { Check(xmsolo_set_loops(player_, passes)); }); }
    int32_t LoopCount() { return Locked([&] { return xmsolo_loop_count(player_); }); }
    bool Ended() { return Locked([&] { return xmsolo_ended(player_) != 0; }); }
    void SetEffects(int effects) {
        Locked([&] { Check(xmsolo_set_effects(player_, static_cast<xmsolo_effects>(effects))); });
    }
    int Effects() { return Locked([&] { return static_cast<int>(xmsolo_get_effects(player_)); }); }
    void SeekOrder(int32_t order) { Locked([&] { Check(xmsolo_seek_order(player_, order)); }); }
    void SeekOrderRow(int32_t order, int32_t row) {
        Unlocked([&] { return xmsolo_seek_order_row(player_, order, row); });
    }
    void SeekSeconds(double seconds) { Unlocked([&] { return xmsolo_seek_seconds(player_, seconds); }); }
    void EnableLevels(bool enabled) { Locked([&] { Check(xmsolo_enable_levels(player_, enabled ? 1 : 0)); }); }
    // (peak_left, peak_right, rms_left, rms_right)
    py::tuple ChannelLevels(int32_t channel) {
        xmsolo_channel_levels l{};
        Locked([&] { Check(xmsolo_get_channel_levels(player_, channel, &l)); });
        return py::make_tuple(l.peak_left, l.peak_right, l.rms_left, l.rms_right);
    }
    void SetRenderOption(int key, double value) {
        Locked([&] { Check(xmsolo_set_render_option(player_, static_cast<xmsolo_render_option>(key), value)); });
    }
    double RenderOption(int key) {
        double value = 0.0;
        Locked([&] { Check(xmsolo_get_render_option(player_, static_cast<xmsolo_render_option>(key), &value)); });
        return value;
    }
    void SetMuted(int32_t channel, bool muted) {
        Locked([&] { Check(xmsolo_set_channel_muted(player_, channel, muted ? 1 : 0)); });
    }

    // (order, pattern, row, tick, speed, bpm, frame, seconds)
    py::tuple Position() {
        xmsolo_position p{};
        Locked([&] { Check(xmsolo_get_position(player_, &p)); });
        return py::make_tuple(p.order, p.pattern, p.row, p.tick, p.speed, p.bpm, p.frame, p.seconds);
    }
    // (name, channels, song_length, restart_position, patterns, instruments, default_speed, default_bpm,
    //  linear_frequencies, rate)
    py::tuple SongInfo() {
        xmsolo_song_info i{};
        Locked([&] { Check(xmsolo_get_song_info(player_, &i)); });
        return py::make_tuple(py::bytes(i.name), i.channels, i.song_length, i.restart_position, i.patterns,
                              i.instruments, i.default_speed, i.default_bpm, i.linear_frequencies != 0, i.rate);
    }
    // (note, instrument, volume, pan, voice_volume, active, muted, last_trigger_frame, triggers)
    py::tuple ChannelState(int32_t channel) {
        xmsolo_channel_state s{};
        Locked([&] { Check(xmsolo_get_channel_state(player_, channel, &s)); });
        return py::make_tuple(s.note, s.instrument, s.volume, s.pan, s.voice_volume, s.active != 0, s.muted != 0,
                              s.last_trigger_frame, s.triggers);
    }
    // Raw bytes: names in XM files are not bound to any encoding.
    py::object InstrumentName(int32_t index) {
        const char* name = Locked([&] { return xmsolo_instrument_name(player_, index); });
        if (name == nullptr) Raise(XMSOLO_ERROR_INVALID_ARGUMENT);
        return py::bytes(name);
    }
    int32_t OrderPattern(int32_t order) {
        const int32_t pattern = Locked([&] { return xmsolo_order_pattern(player_, order); });
        if (pattern < 0) Raise(XMSOLO_ERROR_INVALID_ARGUMENT);
        return pattern;
    }
    int64_t DurationFrames() {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(mutex_);
        return xmsolo_get_duration_frames(player_);
    }

private:
    template <typename Open>
    static std::unique_ptr<Handle> Opened(Open open) {
        xmsolo_error code = XMSOLO_OK;
        xmsolo_player* player = nullptr;
        {
            py::gil_scoped_release unlocked;
            player = open(&code);
        }
        if (player == nullptr) Raise(code);
        auto handle = std::make_unique<Handle>();
        handle->player_ = player;
        return handle;
    }

    size_t RenderInto(int16_t* data, size_t frames) { return xmsolo_render_s16(player_, data, frames); }
    size_t RenderInto(float* data, size_t frames) { return xmsolo_render_f32(player_, data, frames); }

    xmsolo_player* player_ = nullptr;
    std::mutex mutex_;
};

}  // namespace

PYBIND11_MODULE(_native, m) {
    m.doc() = "The xmsolo C API, one method per call (use the xmsolo package instead).";
    m.def("set_error_type", [](py::object type) { error_type = type; });
    m.def("version_string", [] { return std::string(xmsolo_version_string()); });
    m.def("version", [] { return xmsolo_version(); });
    m.def("mix_kernels", [] { return std::string(xmsolo_mix_kernels()); });
    m.def("error_text", [](int code) { return std::string(xmsolo_error_text(static_cast<xmsolo_error>(code))); });
    m.attr("DEFAULT_RATE") = XMSOLO_DEFAULT_RATE;
    m.attr("MIN_RATE") = XMSOLO_MIN_RATE;
    m.attr("MAX_RATE") = XMSOLO_MAX_RATE;
    m.attr("MAX_CHANNELS") = XMSOLO_MAX_CHANNELS;
    m.attr("LOOP_FOREVER") = XMSOLO_LOOP_FOREVER;
    m.attr("EFFECTS_CLASSIC") = static_cast<int>(XMSOLO_EFFECTS_CLASSIC);
    m.attr("EFFECTS_FULL") = static_cast<int>(XMSOLO_EFFECTS_FULL);

    m.def("open_memory", &Handle::FromMemory);
    m.def("open_file", [](py::bytes path, int32_t rate) { return Handle::FromFile(std::string(path), rate); });
    py::class_<Handle>(m, "Handle")
        .def("close", &Handle::Close)
        .def_property_readonly("closed", &Handle::Closed)
        .def("render_s16", &Handle::Render<int16_t>)
        .def("render_f32", &Handle::Render<float>)
        .def("set_loops", &Handle::SetLoops)
        .def("loop_count", &Handle::LoopCount)
        .def("ended", &Handle::Ended)
        .def("set_effects", &Handle::SetEffects)
        .def("effects", &Handle::Effects)
        .def("seek_order", &Handle::SeekOrder)
        .def("seek_order_row", &Handle::SeekOrderRow)
        .def("seek_seconds", &Handle::SeekSeconds)
        .def("set_channel_muted", &Handle::SetMuted)
        .def("enable_levels", &Handle::EnableLevels)
        .def("channel_levels", &Handle::ChannelLevels)
        .def("set_render_option", &Handle::SetRenderOption)
        .def("render_option", &Handle::RenderOption)
        .def("position", &Handle::Position)
        .def("song_info", &Handle::SongInfo)
        .def("channel_state", &Handle::ChannelState)
        .def("instrument_name", &Handle::InstrumentName)
        .def("order_pattern", &Handle::OrderPattern)
        .def("duration_frames", &Handle::DurationFrames);
}
