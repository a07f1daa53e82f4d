// The classic player program's whole run: plays the embedded song until Escape, or until it has been
// heard 7 seconds into its last order, then ends the process with exit code 0. Shared by the program
// built on the C runtime (host/main.cpp) and the one with its own entry point (tiny/start.cpp).
#pragma once

[[noreturn]] void PlayEmbeddedSong();
