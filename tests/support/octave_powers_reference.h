// The octave powers as first fixed, entry for entry: the values the player's computed ones must equal.
#pragma once

// 2^(k / 1536.0) for k 0..1535.
extern const double OCTAVE_POWERS_REFERENCE[1536];
