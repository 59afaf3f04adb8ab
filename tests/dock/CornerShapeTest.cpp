/*
 * Tests shapeSpans, which turns a width, height, radius and four per-corner rounding flags into
 * rectangles covering the kept pixels. The cases cover no rounding, a zero-size shape, which
 * pixels a rounded corner drops, and an exact per-pixel match against a circle test on pixel
 * centres. A last case checks that the radius is clamped to half the shorter side.
 */
#include "dock/CornerShape.h"

#include <gtest/gtest.h>

#include <numeric>

namespace voicedock::dock {
namespace {

// Whether pixel (x, y) lies in one of the spans.
bool covered(const std::vector<ShapeSpan>& spans, int x, int y) {
    for (const ShapeSpan& span : spans) {
        // Spans are half-open: a span at x 0 of width 360 covers columns 0 through 359.
        if (x >= span.x && x < span.x + span.width && y >= span.y && y < span.y + span.height) {
            return true;
        }
    }
    return false;
}

TEST(CornerShapeTest, NoRoundedCornerGivesTheWholeRectangle) {
    EXPECT_EQ(shapeSpans(CornerShape{360, 520, 12, {}}),
              (std::vector<ShapeSpan>{{0, 0, 360, 520}}));
    EXPECT_EQ(shapeSpans(CornerShape{360, 520, 0, {true, true, true, true}}),
              (std::vector<ShapeSpan>{{0, 0, 360, 520}}));
    // A zero width leaves no pixels, so no spans come back at all.
    EXPECT_TRUE(shapeSpans(CornerShape{0, 520, 12, {true, true, true, true}}).empty());
}

TEST(CornerShapeTest, OnlyTheRoundedCornersLosePixels) {
    const auto spans = shapeSpans(CornerShape{100, 80, 12, {true, true, false, false}});
    EXPECT_FALSE(covered(spans, 0, 0));
    EXPECT_FALSE(covered(spans, 99, 0));
    EXPECT_TRUE(covered(spans, 0, 79));
    EXPECT_TRUE(covered(spans, 99, 79));
    // Pixel 12's centre x is 12.5, past the corner circle's centre at 12, so no corner test
    // applies and row 0 keeps it.
    EXPECT_TRUE(covered(spans, 12, 0));
    EXPECT_TRUE(covered(spans, 0, 12));
    EXPECT_TRUE(covered(spans, 50, 40));
    // From the corners' lower rows down every row is whole, merged into one span.
    EXPECT_EQ(spans.back(), (ShapeSpan{0, 9, 100, 71}));
}

TEST(CornerShapeTest, SpansCoverExactlyThePixelsWhoseCentresAreInside) {
    const CornerShape shape{41, 33, 9.5, {true, false, true, true}};
    const auto spans = shapeSpans(shape);
    const double r = shape.radius;
    const auto inside = [&](int x, int y) {
        const double cx = x + 0.5;
        const double cy = y + 0.5;
        // The corner centres run top-left, top-right, bottom-right, bottom-left, the same index
        // order as roundedCorners, which left and top decode below.
        const double corners[4][2] = {{r, r},
                                      {shape.width - r, r},
                                      {shape.width - r, shape.height - r},
                                      {r, shape.height - r}};
        for (std::size_t i = 0; i < 4; ++i) {
            const bool left = i == 0 || i == 3;
            const bool top = i < 2;
            // Only a centre strictly beyond the circle centre on both axes is in the corner
            // square. Only there is the distance compared, with <= keeping centres exactly on the
            // circle; every other pixel is inside.
            const bool inCorner = (left ? cx < corners[i][0] : cx > corners[i][0]) &&
                                  (top ? cy < corners[i][1] : cy > corners[i][1]);
            if (shape.roundedCorners[i] && inCorner) {
                const double dx = cx - corners[i][0];
                const double dy = cy - corners[i][1];
                return dx * dx + dy * dy <= r * r;
            }
        }
        return true;
    };
    int area = 0;
    for (int y = 0; y < shape.height; ++y) {
        for (int x = 0; x < shape.width; ++x) {
            EXPECT_EQ(covered(spans, x, y), inside(x, y)) << x << "," << y;
        }
    }
    for (const ShapeSpan& span : spans) {
        area += span.width * span.height;
    }
    int expectedArea = 0;
    for (int y = 0; y < shape.height; ++y) {
        for (int x = 0; x < shape.width; ++x) {
            expectedArea += inside(x, y) ? 1 : 0;
        }
    }
    // Per-pixel agreement cannot see overlapping spans, so the summed span area must also equal
    // the count of inside pixels.
    EXPECT_EQ(area, expectedArea) << "spans overlap";
}

TEST(CornerShapeTest, TheRadiusIsLimitedToHalfTheShorterSide) {
    // Radius 64 on a 20 by 10 shape is capped to 5, half of 10, so both shapes give identical
    // spans.
    EXPECT_EQ(shapeSpans(CornerShape{20, 10, 64, {true, true, true, true}}),
              shapeSpans(CornerShape{20, 10, 5, {true, true, true, true}}));
}

}  // namespace
}  // namespace voicedock::dock
