// Values a caller may pass that the library does not know: refused or answered as unknown, never
// undefined (the sanitizer build checks loads of enum values, with the compiler assuming enums hold
// only their own values).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "include/xmsolo/xmsolo.h"

extern const unsigned char moduleImage[];
extern const int32_t moduleImageSize;

namespace {

constexpr int32_t OUTSIDE[] = {2, 7, 99, -1, INT32_MIN, INT32_MAX};

TEST(Boundary, UnknownEffectSetsAreRefusedAndChangeNothing) {
    xmsolo_error error = XMSOLO_OK;
    std::unique_ptr<xmsolo_player, void (*)(xmsolo_player*)> p(
        xmsolo_open_memory(moduleImage, static_cast<size_t>(moduleImageSize), XMSOLO_DEFAULT_RATE, &error),
        xmsolo_close);
    ASSERT_NE(p, nullptr) << xmsolo_error_text(error);
    ASSERT_EQ(xmsolo_set_effects(p.get(), XMSOLO_EFFECTS_CLASSIC), XMSOLO_OK);
    for (int32_t value : OUTSIDE) {
        SCOPED_TRACE(value);
        EXPECT_EQ(xmsolo_set_effects(p.get(), static_cast<xmsolo_effects>(value)), XMSOLO_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(xmsolo_get_effects(p.get()), XMSOLO_EFFECTS_CLASSIC);
        EXPECT_EQ(xmsolo_set_effects(nullptr, static_cast<xmsolo_effects>(value)), XMSOLO_ERROR_INVALID_ARGUMENT);
    }
}

TEST(Boundary, UnknownErrorCodesHaveTheUnknownText) {
    for (int32_t value : {17, 99, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(value);
        EXPECT_STREQ(xmsolo_error_text(static_cast<xmsolo_error>(value)), "unknown error");
    }
    EXPECT_STREQ(xmsolo_error_text(XMSOLO_ERROR_TOO_LARGE), "too large: more than any XM module needs");
}

}  // namespace
