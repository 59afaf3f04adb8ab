/*
 * Turns a rounded-corner window outline into the pixel bands a window shape takes. Each row is
 * tested at its centre: a row inside a rounded corner's band loses an inset on that side, found
 * from the quarter circle, and keeps the pixels whose centres still fall inside. A row that ends
 * up with no pixels is left out. Consecutive rows with the same start and width grow the previous
 * span instead of adding a new one, so a plain rectangle comes out as a single span.
 */
#include "dock/CornerShape.h"

#include <algorithm>
#include <cmath>

namespace voicedock::dock {
namespace {

constexpr std::size_t kTopLeft = 0;
constexpr std::size_t kTopRight = 1;
constexpr std::size_t kBottomRight = 2;
constexpr std::size_t kBottomLeft = 3;

// How far a quarter circle of `radius` reaches in from the corner's side, `depth` pixels
// (measured to the row's centre) from the corner's edge.
double inset(double radius, double depth) {
    // The vertical distance from the circle's centre to the row. For example, radius 8 and depth
    // 0.5 give offset 7.5, sqrt(64 - 56.25) ≈ 2.78, so the inset is about 5.22. The max keeps the
    // root from going negative.
    const double offset = radius - depth;
    return radius - std::sqrt(std::max(0.0, radius * radius - offset * offset));
}

}  // namespace

std::vector<ShapeSpan> shapeSpans(const CornerShape& shape) {
    std::vector<ShapeSpan> spans;
    if (shape.width <= 0 || shape.height <= 0) {
        return spans;
    }
    // A negative radius becomes 0, and a radius above half the shorter side is cut down to it. For
    // example, width 40, height 10 and radius 8 give radius 5, so the two bands never overlap.
    const double radius = std::clamp(shape.radius, 0.0, std::min(shape.width, shape.height) / 2.0);
    for (int row = 0; row < shape.height; ++row) {
        const double fromTop = row + 0.5;
        const double fromBottom = shape.height - fromTop;
        double left = 0;
        double right = 0;
        // The top band is tested first. Middle rows keep left and right at 0, the full width.
        if (fromTop < radius) {
            left = shape.roundedCorners[kTopLeft] ? inset(radius, fromTop) : 0;
            right = shape.roundedCorners[kTopRight] ? inset(radius, fromTop) : 0;
        } else if (fromBottom < radius) {
            left = shape.roundedCorners[kBottomLeft] ? inset(radius, fromBottom) : 0;
            right = shape.roundedCorners[kBottomRight] ? inset(radius, fromBottom) : 0;
        }
        // Pixels whose centres lie within [left, width - right].
        const int first = static_cast<int>(std::ceil(left - 0.5));
        const int last = static_cast<int>(std::floor(shape.width - right - 0.5));
        // A row cut away entirely adds no span.
        if (first > last) {
            continue;
        }
        const int width = last - first + 1;
        // Merges only with the span directly above: same x, same width, and ending at this row.
        if (!spans.empty() && spans.back().x == first && spans.back().width == width &&
            spans.back().y + spans.back().height == row) {
            ++spans.back().height;
        } else {
            spans.push_back(ShapeSpan{first, row, width, 1});
        }
    }
    return spans;
}

}  // namespace voicedock::dock
