#pragma once

#include "host/VoiceDockChrome.h"

#include <optional>

namespace voicedock {

// The rounding of the panel's content for the host's corner radii: which corners are rounded,
// with one radius for all of them, and whether the content is clipped to the rounded shape.
struct PanelCorners {
    // Bits of `maskedCorners`, in the order the host lists its radii.
    static constexpr int kTopLeft = 1;
    static constexpr int kTopRight = 2;
    static constexpr int kBottomRight = 4;
    static constexpr int kBottomLeft = 8;
    static constexpr double kMaxRadius = 64;

    double radius = 0;
    int maskedCorners = 0;
    bool clip = false;

    // Corner i is masked when radii[i] > 0 (first four only); the radius is the largest of
    // all radii, kept within 0 and kMaxRadius; clipping is on exactly when it is above 0. No
    // chrome leaves every corner square.
    static PanelCorners of(const std::optional<VoiceDockChrome>& chrome);

    friend bool operator==(const PanelCorners&, const PanelCorners&) = default;
};

}  // namespace voicedock
