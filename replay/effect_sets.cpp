// The tick handler that plays each player by the effect set it names. It is the only reference to the
// full set's code, so a program that installs the classic handler alone does not link that set.
#include "replay/full_internal.h"
#include "replay/replay.h"

using TickHandler = void (*)(Player* player);
static constexpr TickHandler SEQUENCERS[] = {ClassicSequencerTick, FullSequencerTick};

void SequencerTick(Player* player) {
    if (player == nullptr || player->module == nullptr) return;
    RuleOfSet(SEQUENCERS, player->effects)(player);
}

static int32_t ClassicRowTicks(const Player* player) {
    return player->module->speed + player->module->patternDelayTicks;
}
static int32_t FullRowTicks(const Player* player) { return player->module->speed; }
using RowTicksRule = int32_t (*)(const Player* player);
static constexpr RowTicksRule ROW_TICKS[] = {ClassicRowTicks, FullRowTicks};

int32_t RowTicks(const Player* player) { return RuleOfSet(ROW_TICKS, player->effects)(player); }
