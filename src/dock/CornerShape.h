#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace voicedock::dock {

// A window outline: a rectangle of whole pixels whose chosen corners are rounded with one
// radius. For windows that cannot be rounded by transparency (no compositing manager).
struct CornerShape {
    int width = 0;
    int height = 0;
    double radius = 0;
    // Top-left, top-right, bottom-right, bottom-left.
    std::array<bool, 4> roundedCorners{};

    friend bool operator==(const CornerShape&, const CornerShape&) = default;
};

// A row band of the outline, in window pixels (origin top-left, y down).
struct ShapeSpan {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const ShapeSpan&, const ShapeSpan&) = default;
};

// The outline as non-overlapping spans covering exactly the pixels whose centres lie inside
// the rounded rectangle, top to bottom; rows of equal extent are merged. The radius is
// limited to half the shorter side.
std::vector<ShapeSpan> shapeSpans(const CornerShape& shape);

}  // namespace voicedock::dock
