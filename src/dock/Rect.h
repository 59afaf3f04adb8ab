#pragma once

namespace voicedock::dock {

// An axis-aligned rectangle: origin and size. Which corner the origin is, and which way y
// grows, belongs to the coordinate system the value is in; every use names it.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace voicedock::dock
