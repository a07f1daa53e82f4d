// The song the player carries: "Tidewater Lights", composed by this program.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/xmwriter/xmwriter.h"

namespace compose {

// The whole module: header, the 40-entry order list, the patterns and the synthesized instruments.
xmw::ModuleSpec ComposeSong();

// The bytes of assets/song.xm.
std::vector<uint8_t> ComposeSongBytes();

}  // namespace compose
