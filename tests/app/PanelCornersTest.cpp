/*
 * Checks how PanelCorners::of turns a chrome's list of corner radii into one radius, a mask of
 * rounded corners and a clipping flag, case by case from a table, and that no chrome at all gives
 * the default value.
 */
#include "app/PanelCorners.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace voicedock {
namespace {

// The mask with all four corner bits set.
constexpr int kAll = PanelCorners::kTopLeft | PanelCorners::kTopRight | PanelCorners::kBottomRight |
                     PanelCorners::kBottomLeft;

struct CornersCase {
    const char* name;
    std::vector<double> radii;
    // Built as {radius, corner mask, clipping flag} and compared whole.
    PanelCorners expected;
};

class PanelCornersOfRadii : public ::testing::TestWithParam<CornersCase> {};

TEST_P(PanelCornersOfRadii, MasksPositiveCornersWithTheLargestRadiusCapped) {
    // Only the radii vary between cases; both colours stay fixed.
    const VoiceDockChrome chrome{"rgb(0,0,0)", "rgb(255,255,255)", GetParam().radii};
    EXPECT_EQ(PanelCorners::of(chrome), GetParam().expected);
}

// From the table: each positive entry among the first four sets its corner bit, in top-left,
// top-right, bottom-right, bottom-left order. The radius is the largest positive value capped at
// 64, so 100 becomes 64. A fifth entry raises the radius without setting a bit. Negative and NaN
// entries count as zero, and clipping is on whenever the radius is above zero.
INSTANTIATE_TEST_SUITE_P(
    Radii,
    PanelCornersOfRadii,
    ::testing::Values(
        CornersCase{"topCornersOnly",
                    {12, 12, 0, 0},
                    {12, PanelCorners::kTopLeft | PanelCorners::kTopRight, true}},
        CornersCase{"allFourWithTheLargest", {8, 16, 16, 8}, {16, kAll, true}},
        CornersCase{"cappedAt64", {100, 0, 0, 0}, {64, PanelCorners::kTopLeft, true}},
        CornersCase{"allZero", {0, 0, 0, 0}, {0, 0, false}},
        CornersCase{"empty", {}, {0, 0, false}},
        CornersCase{"fifthRadiusCountsOnlyForTheRadius", {0, 0, 0, 0, 20}, {20, 0, true}},
        CornersCase{"fewerThanFour", {0, 5}, {5, PanelCorners::kTopRight, true}},
        CornersCase{"negativeBecomesSquare", {-4, -1}, {0, 0, false}},
        CornersCase{"bottomLeftOnly", {0, 0, 0, 30}, {30, PanelCorners::kBottomLeft, true}},
        CornersCase{"notANumberIsNoRadius",
                    {std::numeric_limits<double>::quiet_NaN(), 6},
                    {6, PanelCorners::kTopRight, true}}),
    [](const ::testing::TestParamInfo<CornersCase>& param) { return param.param.name; });

TEST(PanelCorners, NoChromeLeavesEveryCornerSquareAndClippingOff) {
    // std::nullopt yields the value-initialised PanelCorners: zero radius, no bits, no clipping.
    EXPECT_EQ(PanelCorners::of(std::nullopt), PanelCorners{});
}

}  // namespace
}  // namespace voicedock
