// What a song is, as --info prints it, and how long one pass of it plays.
#pragma once
#include <cstdio>

#include "include/xmsolo/xmsolo.h"

// Frames of one pass of the song from its start, from the library's scan of its ticks (no mixing; the
// player is left where it was). -1 when the song has no end within the scan's hour.
int64_t SongPassFrames(xmsolo_player* player);

// Prints name, channels, orders, patterns, instruments (with names) and duration of the song in
// player, loaded from path.
void PrintSongInfo(std::FILE* out, const char* path, xmsolo_player* player);
