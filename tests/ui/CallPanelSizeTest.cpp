/*
 * Checks CallPanelSize::of, which takes a panel's width, its height and whether the
 * microphone-selection failure line shows, and gives a compact flag and a portrait diameter. The
 * cases pin both results at and around their boundaries.
 */
#include "ui/CallPanelSize.h"

#include <gtest/gtest.h>

#include <vector>

namespace voicedock::ui {
namespace {

TEST(CallPanelSizeTest, PanelsBelow460PointsAreCompact) {
    // 459 and 460 bracket the boundary: a height of 459 is compact and 460 is not, so the test is
    // strictly below 460.
    EXPECT_TRUE(CallPanelSize::of(360, 459, false).compact);
    EXPECT_FALSE(CallPanelSize::of(360, 460, false).compact);
    EXPECT_TRUE(CallPanelSize::of(360, 420, false).compact);
    EXPECT_FALSE(CallPanelSize::of(360, 520, false).compact);
}

TEST(CallPanelSizeTest, ThePortraitDiameterIsTheSmallestOfItsLimits) {
    struct Case {
        double width;
        double height;
        bool microphoneSelectionFailed;
        double diameter;
    };
    // In the first row the limits are 600 - 270 = 330, 400 * 0.58 = 232 and 600 * 0.36 = 216, yet
    // 210 is expected, so a cap of 210 also applies; 80 * 0.58 = 46.4 shows that a narrow panel's
    // width limit wins.
    const std::vector<Case> cases = {
        {400, 600, false, 210},
        {400, 600, true, 210},
        {400, 320, false, 56},
        // 520 - 270 = 250, 360 * 0.58 = 208.8, 520 * 0.36 = 187.2.
        {360, 520, false, 187.2},
        // 420 - 310 = 110 while the failure line shows.
        {360, 420, true, 110},
        {360, 420, false, 150},
        {80, 600, false, 46.4},
    };
    for (const auto& [width, height, failed, diameter] : cases) {
        EXPECT_DOUBLE_EQ(CallPanelSize::of(width, height, failed).portraitDiameter, diameter)
            << width << "x" << height << " " << failed;
    }
}

}  // namespace
}  // namespace voicedock::ui
