// Which player the engine is built for. The classic player's size build (XMSOLO_CLASSIC_PLAYER_ONLY)
// leaves out what only a library player asks for (stops, tick marks, its own mixer and options) and the
// memos that trade code for speed; it plays the same bits.
#pragma once

#ifdef XMSOLO_CLASSIC_PLAYER_ONLY
inline constexpr bool LIBRARY_PLAYER = false;
#else
inline constexpr bool LIBRARY_PLAYER = true;
#endif
