// Compares the song data of two loaded modules, so that a test can load a fixture with a fault next to
// one that spells out the expected repair and require the same records.
#pragma once
#include <gtest/gtest.h>

#include "loader/module.h"

namespace xmt {

// Everything the loader sets: header fields, order table, every pattern cell, every instrument field and
// every sample field with its data including the 8 frames behind the end.
::testing::AssertionResult SameSongData(const Module* a, const Module* b);

}  // namespace xmt
