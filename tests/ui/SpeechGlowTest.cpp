/*
 * Pins SpeechGlow's mapping from a linear speech amplitude to a 0 to 1 level, and the glow ring's
 * width for that level with and without reduced motion.
 */
#include "ui/SpeechGlow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace voicedock::ui {
namespace {

TEST(SpeechGlowTest, TheLevelMapsMinus55To8DecibelsOntoZeroToOne) {
    struct Case {
        double speechLevel;
        double level;
    };
    // The cases expect a clamp to the 0 to 1 range: anything at or below -55 dB gives 0, anything
    // at or above -8 dB gives 1, and zero, negative, infinite and NaN amplitudes give 0. For
    // example, 0.01 is -40 dB, and (-40 + 55) / 47 = 15/47, about 0.319.
    const std::vector<Case> cases = {
        {0, 0},
        {-0.5, 0},
        {std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {0.01, 15.0 / 47},
        {1.0, 1},
        {std::pow(10, -55.0 / 20), 0},
        {std::pow(10, -60.0 / 20), 0},
        {std::pow(10, -8.0 / 20), 1},
    };
    for (const auto& [speechLevel, level] : cases) {
        EXPECT_NEAR(SpeechGlow::level(speechLevel), level, 1e-12) << speechLevel;
    }
    EXPECT_NEAR(SpeechGlow::level(0.01), 0.319, 0.0005);
}

TEST(SpeechGlowTest, TheRingGrowsWithTheLevelUnlessMotionIsReduced) {
    // The expected widths fit 8 + 14 × level, so 8 + 14 × 0.319 ≈ 12.47; with reduced motion the
    // width stays at 16.
    EXPECT_NEAR(SpeechGlow::ringWidth(SpeechGlow::level(0.01), false), 12.47, 0.005);
    EXPECT_DOUBLE_EQ(SpeechGlow::ringWidth(0, false), 8);
    EXPECT_DOUBLE_EQ(SpeechGlow::ringWidth(1, false), 22);
    EXPECT_DOUBLE_EQ(SpeechGlow::ringWidth(0, true), 16);
    EXPECT_DOUBLE_EQ(SpeechGlow::ringWidth(1, true), 16);
}

}  // namespace
}  // namespace voicedock::ui
