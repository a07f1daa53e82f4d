// Placeholder until the replay engine lands.
#include "replay/replay.h"
void SequencerTick(Module*) {}
