#include "dock/DockGeometry.h"

#include <algorithm>
#include <cmath>

namespace voicedock::dock {

Rect integral(const Rect& rect) {
    const double minX = std::floor(rect.x);
    const double minY = std::floor(rect.y);
    const double maxX = std::ceil(rect.maxX());
    const double maxY = std::ceil(rect.maxY());
    return Rect{minX, minY, maxX - minX, maxY - minY};
}

std::optional<Rect> frame(const DockRect& dock, const Rect& hostBounds, double primaryTop) {
    const double sx = hostBounds.width / dock.viewportWidth;
    const double sy = hostBounds.height / dock.viewportHeight;
    const double left = hostBounds.x + dock.left * sx;
    const double top = hostBounds.y + dock.top * sy;
    // A valid dock may overhang its viewport by one unit, which a viewport much smaller than
    // the window scales into a panel many times the window's size: the panel stays on the host.
    const double clampedLeft = std::max(left, hostBounds.x);
    const double clampedTop = std::max(top, hostBounds.y);
    const double right = std::min(left + dock.width * sx, hostBounds.maxX());
    const double bottom = std::min(hostBounds.y + sy * (dock.top + dock.height), hostBounds.maxY());
    if (!(right > clampedLeft && bottom > clampedTop)) {
        return std::nullopt;
    }
    // The dock's bottom edge, measured from primaryTop, is in screen coordinates.
    return integral(Rect{
        .x = clampedLeft,
        .y = primaryTop - bottom,
        .width = right - clampedLeft,
        .height = bottom - clampedTop,
    });
}

}  // namespace voicedock::dock
