#include "dock/DockGeometry.h"

#include <cmath>

namespace voicedock::dock {

Rect integral(const Rect& rect) {
    const double minX = std::floor(rect.x);
    const double minY = std::floor(rect.y);
    const double maxX = std::ceil(rect.maxX());
    const double maxY = std::ceil(rect.maxY());
    return Rect{minX, minY, maxX - minX, maxY - minY};
}

Rect frame(const DockRect& dock, const Rect& hostBounds, double primaryTop) {
    const double sx = hostBounds.width / dock.viewportWidth;
    const double sy = hostBounds.height / dock.viewportHeight;
    // The dock's bottom edge lies sy × (top + height) below the host's top edge in
    // window-server coordinates; measured from primaryTop it is in screen coordinates.
    return integral(Rect{
        .x = hostBounds.x + dock.left * sx,
        .y = primaryTop - hostBounds.y - sy * (dock.top + dock.height),
        .width = dock.width * sx,
        .height = dock.height * sy,
    });
}

}  // namespace voicedock::dock
