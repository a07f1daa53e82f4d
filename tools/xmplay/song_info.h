// What a song is, as --info prints it, and how long one pass of it plays.
#pragma once
#include <cstdio>

#include "include/xmsolo/xmsolo.h"

// Frames of one pass of the song from its start, found by playing it through on a copy of its state
// (the player itself is left where it was). -1 when the song has no end within the bound below.
int64_t SongPassFrames(const char* path, int32_t rate);

// Prints name, channels, orders, patterns, instruments (with names) and duration of the song in
// player, loaded from path.
void PrintSongInfo(std::FILE* out, const char* path, const xmsolo_player* player);
