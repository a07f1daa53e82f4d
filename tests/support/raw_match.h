// Checks a loaded module against an independent reading of the same bytes (xm_reader.h), applying the
// loader's documented conversions: key-off note 97 stored as 255, notes 98..254 and instruments above 128
// dropped, fadeout doubled, envelopes and loops kept inside their points and samples, 8-bit values x 256.
#pragma once
#include <gtest/gtest.h>

#include "loader/module.h"
#include "tests/support/xm_reader.h"

namespace xmt {

::testing::AssertionResult MatchesRawXm(const Module* module, const RawXm& xm);

}  // namespace xmt
