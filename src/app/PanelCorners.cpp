/*
 * Derives the panel's corner rounding from optional chrome; no chrome gives a default-constructed
 * PanelCorners.
 */
#include "app/PanelCorners.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace voicedock {

PanelCorners PanelCorners::of(const std::optional<VoiceDockChrome>& chrome) {
    static constexpr std::array<int, 4> kCornerOfIndex{kTopLeft, kTopRight, kBottomRight,
                                                       kBottomLeft};
    PanelCorners corners;
    if (!chrome) {
        return corners;
    }
    const std::vector<double>& radii = chrome->radii;
    // Radii are read as top-left, top-right, bottom-right, bottom-left. Radii past the fourth mask
    // no corner but still count toward the largest radius below: {0, 8, 8, 0} masks the two right
    // corners and gives a radius of min(8, kMaxRadius).
    for (std::size_t i = 0; i < std::min(radii.size(), kCornerOfIndex.size()); ++i) {
        if (radii[i] > 0) {
            corners.maskedCorners |= kCornerOfIndex[i];
        }
    }
    double largest = 0;
    for (const double radius : radii) {
        // A NaN never wins a comparison, so it never becomes the radius.
        if (radius > largest) {
            largest = radius;
        }
    }
    corners.radius = std::min(largest, kMaxRadius);
    corners.clip = corners.radius > 0;
    return corners;
}

}  // namespace voicedock
