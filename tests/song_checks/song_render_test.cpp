// One pass of the song as the player renders it: its length, its level, no gaps, and an ending that
// has faded out before the player stops, seven seconds into order 39.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/song_checks/song_render.h"

namespace {

constexpr int64_t RATE = 44100;

TEST(SongRender, OnePassLevelsAndEnding) {
    const SongPass& pass = RenderedSong();
    ASSERT_TRUE(pass.loaded);
    ASSERT_GT(pass.endOrderStart, 0) << "order 39 is never played";

    const double seconds = static_cast<double>(pass.frames) / RATE;
    const double endSeconds = static_cast<double>(pass.frames - pass.endOrderStart) / RATE;
    const double peak = PeakDbfs(pass.pcm.data(), pass.pcm.size());
    const double rms = RmsDbfs(pass.pcm.data(), pass.pcm.size());

    // The longest run of digital silence before order 39.
    int64_t longestSilence = 0;
    int64_t run = 0;
    for (int64_t f = 0; f < pass.endOrderStart; ++f) {
        run = (pass.pcm[2 * f] == 0 && pass.pcm[2 * f + 1] == 0) ? run + 1 : 0;
        longestSilence = std::max(longestSilence, run);
    }
    const size_t lastSecond = static_cast<size_t>(pass.frames - RATE) * 2;
    const double lastSecondPeak = PeakDbfs(pass.pcm.data() + lastSecond, pass.pcm.size() - lastSecond);
    const double lastSecondRms = RmsDbfs(pass.pcm.data() + lastSecond, pass.pcm.size() - lastSecond);
    // The player stops seven seconds after order 39 is heard: from there on nothing should be left.
    const size_t afterStop = static_cast<size_t>(pass.endOrderStart + 7 * RATE) * 2;
    const double afterStopPeak =
        afterStop < pass.pcm.size() ? PeakDbfs(pass.pcm.data() + afterStop, pass.pcm.size() - afterStop) : -999.0;

    std::printf("song: %.2f s (order 39 from %.2f s, %.2f s long), peak %.2f dBFS, RMS %.2f dBFS, %lld clipped,\n"
                "      longest silence before order 39 %.3f s, last second peak %.1f dBFS RMS %.1f dBFS,\n"
                "      from 7 s into order 39 peak %.1f dBFS\n",
                seconds, static_cast<double>(pass.endOrderStart) / RATE, endSeconds, peak, rms,
                static_cast<long long>(pass.clipped), static_cast<double>(longestSilence) / RATE, lastSecondPeak,
                lastSecondRms, afterStopPeak);
    RecordProperty("seconds", std::to_string(seconds));
    RecordProperty("peak_dbfs", std::to_string(peak));
    RecordProperty("rms_dbfs", std::to_string(rms));

    EXPECT_GE(seconds, 120.0);
    EXPECT_LE(seconds, 240.0);
    EXPECT_EQ(pass.clipped, 0);
    EXPECT_GE(peak, -6.0);
    EXPECT_LE(peak, -0.3);
    EXPECT_GE(rms, -24.0);
    EXPECT_LE(rms, -14.0);
    EXPECT_LE(longestSilence, RATE) << "more than a second of digital silence before order 39";
    EXPECT_GE(endSeconds, 7.0) << "order 39 must outlast the player's seven seconds";
    EXPECT_LT(lastSecondPeak, -50.0);
    EXPECT_LT(afterStopPeak, -50.0) << "order 39 has not faded out when the player stops";
}

// The ending fades: every second of order 39 is quieter than the one before, once the last chord has
// been struck.
TEST(SongRender, EndingFadesSecondBySecond) {
    const SongPass& pass = RenderedSong();
    ASSERT_TRUE(pass.loaded);
    ASSERT_GT(pass.endOrderStart, 0);
    double previous = 0.0;
    for (int64_t s = 1; pass.endOrderStart + (s + 1) * RATE <= pass.frames && s < 7; ++s) {
        const size_t at = static_cast<size_t>(pass.endOrderStart + s * RATE) * 2;
        const double level = RmsDbfs(pass.pcm.data() + at, static_cast<size_t>(RATE) * 2);
        std::printf("ending second %lld: RMS %.1f dBFS\n", static_cast<long long>(s), level);
        if (s > 1) {
            EXPECT_LT(level, previous) << "second " << s << " of the ending";
        }
        previous = level;
    }
}

// After the ending the song goes back to order 0: global volume, speed and tempo are set again and no
// note is left hanging, so the second pass begins as the first did.
TEST(SongRender, SecondPassStartsLikeTheFirst) {
    const SongPass& pass = RenderedSong();
    ASSERT_TRUE(pass.loaded);
    ASSERT_GE(pass.wrapped.size(), static_cast<size_t>(10 * RATE * 2));
    const std::vector<int16_t> first(pass.pcm.begin(), pass.pcm.begin() + 10 * RATE * 2);
    const std::vector<int16_t> again(pass.wrapped.begin(), pass.wrapped.begin() + 10 * RATE * 2);
    const double firstRms = RmsDbfs(first.data(), first.size());
    const double againRms = RmsDbfs(again.data(), again.size());
    const std::vector<double> a = LoudnessEnvelope(first, 2205);
    const std::vector<double> b = LoudnessEnvelope(again, 2205);
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(20.0 * std::log10((b[i] + 1.0) / (a[i] + 1.0))));
    std::printf("first 10 s: RMS %.2f dBFS, after the wrap %.2f dBFS, largest 50 ms difference %.2f dB\n", firstRms,
                againRms, worst);
    EXPECT_NEAR(againRms, firstRms, 0.2);
    EXPECT_LT(worst, 1.0);
}

}  // namespace
