/*
 * Holds the replay state of every pattern channel in one global array.
 */
#include "replay/channel.h"

Channel channels[MAX_CHANNELS];
