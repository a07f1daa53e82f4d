/*
 * Defines the shared placeholder sample and instrument; the empty braces zero every field.
 */
#include "loader/module.h"

// Null data and zero length, so it holds no frames.
Sample emptySample{};
Instrument emptyInstrument{};
