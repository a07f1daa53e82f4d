// The program: plays the embedded song until Escape, or until it has been heard 7 seconds into its
// last order. No arguments, no output, exit code 0 on every path.

#include "host/player_main.h"

int main() { PlayEmbeddedSong(); }
