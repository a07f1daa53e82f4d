// What the page needs beyond the C API: the embedded song's bytes, and the layout of the records the
// page reads straight out of the module's memory (checked here, handed to the page at run time).
#include <cstddef>
#include <cstdint>

#include "host/memfile.h"
#include "include/xmsolo/xmsolo.h"

namespace {

// Offsets the page's engine.js reads; a change here is caught at compile time, and the page asks
// xmweb_layout for the same numbers, so the two cannot drift apart silently.
struct Layout {
    int32_t positionSize, positionOrder, positionPattern, positionRow, positionTick, positionSpeed, positionBpm,
        positionFrame, positionSeconds;
    int32_t infoSize, infoName, infoChannels, infoSongLength, infoRestart, infoPatterns, infoInstruments, infoSpeed,
        infoBpm, infoLinear, infoRate;
    int32_t channelSize, channelNote, channelInstrument, channelVolume, channelPan, channelVoiceVolume,
        channelActive, channelMuted, channelLastTrigger, channelTriggers;
};

#define XMWEB_OFFSET(type, field) static_cast<int32_t>(offsetof(type, field))

constexpr Layout LAYOUT = {
    sizeof(xmsolo_position), XMWEB_OFFSET(xmsolo_position, order), XMWEB_OFFSET(xmsolo_position, pattern),
    XMWEB_OFFSET(xmsolo_position, row), XMWEB_OFFSET(xmsolo_position, tick), XMWEB_OFFSET(xmsolo_position, speed),
    XMWEB_OFFSET(xmsolo_position, bpm), XMWEB_OFFSET(xmsolo_position, frame),
    XMWEB_OFFSET(xmsolo_position, seconds),
    sizeof(xmsolo_song_info), XMWEB_OFFSET(xmsolo_song_info, name), XMWEB_OFFSET(xmsolo_song_info, channels),
    XMWEB_OFFSET(xmsolo_song_info, song_length), XMWEB_OFFSET(xmsolo_song_info, restart_position),
    XMWEB_OFFSET(xmsolo_song_info, patterns), XMWEB_OFFSET(xmsolo_song_info, instruments),
    XMWEB_OFFSET(xmsolo_song_info, default_speed), XMWEB_OFFSET(xmsolo_song_info, default_bpm),
    XMWEB_OFFSET(xmsolo_song_info, linear_frequencies), XMWEB_OFFSET(xmsolo_song_info, rate),
    sizeof(xmsolo_channel_state), XMWEB_OFFSET(xmsolo_channel_state, note),
    XMWEB_OFFSET(xmsolo_channel_state, instrument), XMWEB_OFFSET(xmsolo_channel_state, volume),
    XMWEB_OFFSET(xmsolo_channel_state, pan), XMWEB_OFFSET(xmsolo_channel_state, voice_volume),
    XMWEB_OFFSET(xmsolo_channel_state, active), XMWEB_OFFSET(xmsolo_channel_state, muted),
    XMWEB_OFFSET(xmsolo_channel_state, last_trigger_frame), XMWEB_OFFSET(xmsolo_channel_state, triggers),
};

#undef XMWEB_OFFSET

// The page reads 64-bit fields as two 32-bit halves and doubles in place: they must be aligned.
constexpr int32_t WIDE_ALIGNMENT = 8;
static_assert(LAYOUT.positionFrame % WIDE_ALIGNMENT == 0 && LAYOUT.positionSeconds % WIDE_ALIGNMENT == 0);
static_assert(LAYOUT.channelLastTrigger % WIDE_ALIGNMENT == 0);
static_assert(sizeof(void*) == sizeof(int32_t), "the page reads pointers as 32-bit addresses");

}  // namespace

extern "C" {

__attribute__((used)) const unsigned char* xmweb_embedded_song(void) { return moduleImage; }
__attribute__((used)) int32_t xmweb_embedded_song_size(void) { return moduleImageSize; }
// The record offsets above, as an array of int32 in the order of Layout's fields.
__attribute__((used)) const Layout* xmweb_layout(void) { return &LAYOUT; }
// One pass in seconds: the frame count is 64-bit, which the page's calls do not carry.
__attribute__((used)) double xmweb_duration_seconds(xmsolo_player* player) {
    xmsolo_song_info info{};
    if (xmsolo_get_song_info(player, &info) != XMSOLO_OK) return 0;
    return static_cast<double>(xmsolo_get_duration_frames(player)) / info.rate;
}

}
