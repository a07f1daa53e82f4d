// The song's instruments, each synthesized by one small function.
#pragma once
#include "tools/xmwriter/xmwriter.h"

namespace compose {

// Drums: no loops, played at C-4.
xmw::InstrumentSpec Kick();
xmw::InstrumentSpec Snare();
xmw::InstrumentSpec ClosedHat();
xmw::InstrumentSpec OpenHat();
xmw::InstrumentSpec Crash();  // ping-pong looped noise under a decaying envelope
xmw::InstrumentSpec Tom();    // the fill sound, pitched by note

// Tonal instruments: C-4 sounds at about 261.3 Hz (a 64-frame cycle at 16726 Hz).
xmw::InstrumentSpec Bass();     // plucked saw, forward loop
xmw::InstrumentSpec Lead();     // pulse-like, forward loop, auto-vibrato
xmw::InstrumentSpec Pad();      // three detuned saws, forward loop, looping pan envelope
xmw::InstrumentSpec Strings();  // detuned ensemble, ping-pong loop
xmw::InstrumentSpec Bell();     // struck partials, forward loop on the steady tail
xmw::InstrumentSpec Pluck();    // decaying harmonics, no loop
xmw::InstrumentSpec Organ();    // drawbars with key click, tremolo by a looping volume envelope
xmw::InstrumentSpec Flute();    // sine with breath, forward loop
xmw::InstrumentSpec Riser();    // band of noise, ping-pong loop, swept pan envelope

// An instrument without samples: a line of text in the instrument list.
xmw::InstrumentSpec Label(const char* text);

}  // namespace compose
