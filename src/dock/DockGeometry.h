#pragma once

#include "dock/Rect.h"
#include "host/DockRect.h"

#include <optional>

namespace voicedock::dock {

// The smallest rectangle with whole-number edges that contains `rect`: the low edges are
// rounded down, the high edges up.
Rect integral(const Rect& rect);

// The panel frame for a dock: `hostBounds` in window-server coordinates (top-left of the
// primary output, y down), `primaryTop` the primary output's top edge in screen coordinates
// (bottom-left of the primary output, y up). The result is in screen coordinates, rounded
// outward to whole numbers. The host's viewport spans the whole of `hostBounds`, each axis
// scaled on its own, and the frame is kept within `hostBounds`: nothing when the dock lies
// wholly outside them. Only for valid docks (a zero viewport is not guarded against).
std::optional<Rect> frame(const DockRect& dock, const Rect& hostBounds, double primaryTop);

}  // namespace voicedock::dock
