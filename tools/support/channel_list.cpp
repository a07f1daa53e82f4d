/*
 * Parses a comma-separated list of channels and ranges into a 32-bit set, one bit per channel.
 * Each item is checked with ParseChannel, and the set is written out only when every item is
 * valid.
 */
#include "tools/support/channel_list.h"

#include <cerrno>
#include <cstdlib>

#include "include/xmsolo/xmsolo.h"

namespace {

// A whole decimal number in [low, high], digits only: strtol alone would also take a sign and leading
// blanks, so "+3" or " 3" would pass for 3.
bool ParseChannel(const std::string& text, long* value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < 1 || parsed > XMSOLO_MAX_CHANNELS) return false;
    *value = parsed;
    return true;
}

}  // namespace

bool ParseChannelList(const std::string& text, uint32_t* channels) {
    uint32_t set = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // With no comma left, npos takes the rest of the text; an empty item, as in "1,,3" or
        // "1,", fails ParseChannel.
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t dash = item.find('-');
        long first = 0;
        long last = 0;
        if (dash == std::string::npos) {
            if (!ParseChannel(item, &first)) return false;
            last = first;
        } else if (!ParseChannel(item.substr(0, dash), &first) || !ParseChannel(item.substr(dash + 1), &last) ||
                   last < first) {
            return false;
        }
        // Channel c sets bit c - 1, so "5-8" sets bits 4 to 7 (0xF0).
        for (long c = first; c <= last; ++c) set |= uint32_t{1} << (c - 1);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    *channels = set;
    return true;
}
