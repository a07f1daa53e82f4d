// Choosing the effect set a player's song is played with.
#include "api/player_record.h"

extern "C" {

xmsolo_error xmsolo_set_effects(xmsolo_player* player, xmsolo_effects effects) {
    if (player == nullptr || (effects != XMSOLO_EFFECTS_CLASSIC && effects != XMSOLO_EFFECTS_FULL))
        return XMSOLO_ERROR_INVALID_ARGUMENT;
    player->player.effects = effects == XMSOLO_EFFECTS_FULL ? EFFECTS_FULL : EFFECTS_CLASSIC;
    // The two sets keep different channel state: the song starts again under the new rules.
    ForgetSeekMap(player);
    RestartSong(player);
    return XMSOLO_OK;
}

xmsolo_effects xmsolo_get_effects(const xmsolo_player* player) {
    if (player == nullptr) return XMSOLO_EFFECTS_CLASSIC;
    return player->player.effects == EFFECTS_FULL ? XMSOLO_EFFECTS_FULL : XMSOLO_EFFECTS_CLASSIC;
}

}  // extern "C"
