// The mixer of a library player, above the replay engine and the voice mixer: it reads the player's
// mutes, levels and render options, which live in the player record.
#pragma once
#include <cstdint>

struct Player;

// The player's mixer when it has mutes, levels or options: muted channels' voices move on unmixed,
// levels are measured on the frames each channel adds, and the options' interpolation, ramping and pitch
// apply. With none of them it mixes exactly as MixVoices.
void MixWithOptions(Player* player, float* dest, int32_t frames);
