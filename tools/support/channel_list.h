// Channel lists as both tools take them on the command line (--mute, --solo): "1,3,5-8".
#pragma once
#include <cstdint>
#include <string>

// Channels counted from 1 (up to 32), single or as ranges, separated by commas, as a set (bit k:
// channel k + 1); false when the text is not such a list (then *channels is left as it was).
bool ParseChannelList(const std::string& text, uint32_t* channels);
