/*
 * Builds a player from a zeroed record: its module, mix rate and the mix settings derived from it,
 * no order stop, and reset voices.
 */
#include "replay/player.h"

#include "mixer/output.h"

void InitPlayer(Player* player, Module* module, int32_t mixRate) {
    ZeroBytes(player, sizeof *player);
    player->module = module;
    player->mix.mixRate = mixRate;
    player->mix.bufferMs = DEFAULT_BUFFER_MS;
    DeriveMixSettings(&player->mix);
    player->stopAtOrder = -1;
    ResetVoices(player->voices);
}
