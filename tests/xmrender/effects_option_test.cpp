// xmrender's choice of effect set: the embedded song stays the classic player's sound, byte for byte,
// whatever the option says; the full set is chosen by --effects full.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/xmrender/run_tool.h"

namespace {

// The classic render of the embedded song, one full pass: its size and FNV-1a hash as first rendered
// by the classic engine (the same bytes as its reference SHA-256 f3d07f1c...).
constexpr size_t EMBEDDED_PASS_BYTES = 27753936;
constexpr uint64_t EMBEDDED_PASS_FNV1A = 0xd74dc3c455512ee4ull;

uint64_t Fnv1a(const std::string& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
    return hash;
}

TEST(XmrenderEffects, EmbeddedSongIsTheClassicSoundByDefaultAndWithClassic) {
    TempFolder folder;
    const RunResult plain = RunXmrender({{"--quiet", "-o", "-"}, folder.path()});
    ASSERT_EQ(plain.exitCode, 0) << Describe(plain);
    EXPECT_EQ(plain.out.size(), EMBEDDED_PASS_BYTES);
    EXPECT_EQ(Fnv1a(plain.out), EMBEDDED_PASS_FNV1A) << "the classic render of the embedded song changed";
    const RunResult classic = RunXmrender({{"--quiet", "--effects", "classic", "-o", "-"}, folder.path()});
    ASSERT_EQ(classic.exitCode, 0) << Describe(classic);
    EXPECT_TRUE(classic.out == plain.out);
}

TEST(XmrenderEffects, FullRendersExactlyTheAskedLength) {
    TempFolder folder;
    const RunResult full = RunXmrender({{"--quiet", "--effects", "full", "--seconds", "5", "-o", "-"}, folder.path()});
    ASSERT_EQ(full.exitCode, 0) << Describe(full);
    EXPECT_EQ(full.out.size(), size_t{5 * 44100 * 4});
    const RunResult classic = RunXmrender({{"--quiet", "--seconds", "5", "-o", "-"}, folder.path()});
    ASSERT_EQ(classic.exitCode, 0) << Describe(classic);
    // Both play the song's notes: neither is silence.
    EXPECT_NE(full.out.find_first_not_of('\0'), std::string::npos);
    EXPECT_NE(classic.out.find_first_not_of('\0'), std::string::npos);
}

TEST(XmrenderEffects, UnknownOrMissingSetIsAUsageError) {
    TempFolder folder;
    for (const auto& args : {std::vector<std::string>{"--effects", "loud", "-o", "-"},
                             std::vector<std::string>{"-o", "-", "--effects"}}) {
        const RunResult r = RunXmrender({args, folder.path()});
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_NE(r.err.find("--effects needs classic or full"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
