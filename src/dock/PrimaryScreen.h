#pragma once

#include "dock/Rect.h"

namespace voicedock::dock {

// The primary output and the three coordinate systems around it; the one place that converts
// between them.
//  - root: the X root window's, origin at its top-left, y down. The primary output need not
//    sit at the root's origin.
//  - window server: origin at the primary output's top-left, y down (host window bounds).
//    A window on an output above the primary has a negative y here.
//  - screen: origin at the primary output's bottom-left, y up (panel frames).
// Rectangles in root and window-server coordinates have their origin at the top-left corner;
// in screen coordinates at the bottom-left corner.
struct PrimaryScreen {
    // The primary output in root coordinates.
    Rect rootBounds;

    // The primary output's top edge in screen coordinates.
    double top() const { return rootBounds.height; }

    Rect windowServerFromRoot(const Rect& root) const;
    Rect rootFromWindowServer(const Rect& windowServer) const;
    Rect rootFromScreen(const Rect& screen) const;
    Rect screenFromRoot(const Rect& root) const;

    friend bool operator==(const PrimaryScreen&, const PrimaryScreen&) = default;
};

}  // namespace voicedock::dock
