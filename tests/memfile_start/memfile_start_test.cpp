// Before the first open the memory file is empty and at position 0; the open then presents the image.
#include <gtest/gtest.h>

#include "host/memfile.h"

namespace {

TEST(MemFileStart, EmptyUntilTheFirstOpen) {
    EXPECT_EQ(memFileSize, 0);
    EXPECT_EQ(memFilePos, 0);
    EXPECT_EQ(memFileBase, nullptr);
    void* handle = MemOpen(nullptr);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(MemTell(handle), 0);
    EXPECT_EQ(memFileSize, moduleImageSize);
    EXPECT_EQ(memFileBase, moduleImage);
}

}  // namespace
