// The rendering half shared by the fuzz targets.
#pragma once
#include <cstdint>

#include "loader/module.h"

// About two seconds of output at 44100 Hz (884-frame blocks).
constexpr int32_t LOAD_RENDER_BLOCKS = 100;
// About three hundred milliseconds.
constexpr int32_t ENGINE_RENDER_BLOCKS = 15;

// Plays the module from its start for the given number of blocks and checks what must hold for every
// loaded module: every block runs a bounded number of ticks, mixes finite values only, and leaves the
// playback position inside the song. A broken rule aborts, so that the fuzzer keeps the input.
void RenderAndCheck(Module* module, int32_t blocks);
