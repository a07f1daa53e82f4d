// Stream callbacks over a byte buffer that count their calls and can be told to misbehave once: a read
// that delivers one byte less than asked, a tell that fails, or a seek that lands one byte off.
#pragma once
#include <cstdint>
#include <vector>

#include "loader/module.h"

namespace xmt {

struct StreamFaults {
    int shortReadAt = -1;  // index of the read call that comes up one byte short
    int failTellAt = -1;   // index of the tell call that returns -1
    int missSeekAt = -1;   // index of the seek call that lands one byte away from its target
};

struct StreamLog {
    int opens = 0;
    int closes = 0;
    int reads = 0;
    int tells = 0;
    int seeks = 0;
    int64_t position = 0;  // current read position
};

// Registers the callbacks over bytes (not copied; they must outlive the load) and clears the log.
void UseTestStream(const std::vector<uint8_t>& bytes, const StreamFaults& faults = {});
const StreamLog& TestStreamLog();

// Registers the callbacks and loads; null when the loader refuses the bytes.
Module* LoadWithFaults(const std::vector<uint8_t>& bytes, const StreamFaults& faults,
                       SampleLoadCallback callback = nullptr);

}  // namespace xmt
