#include "dock/PrimaryScreen.h"

namespace voicedock::dock {

Rect PrimaryScreen::windowServerFromRoot(const Rect& root) const {
    return Rect{root.x - rootBounds.x, root.y - rootBounds.y, root.width, root.height};
}

Rect PrimaryScreen::rootFromWindowServer(const Rect& windowServer) const {
    return Rect{windowServer.x + rootBounds.x, windowServer.y + rootBounds.y, windowServer.width,
                windowServer.height};
}

Rect PrimaryScreen::screenFromRoot(const Rect& root) const {
    const Rect windowServer = windowServerFromRoot(root);
    // The bottom edge, measured upward from the primary output's bottom.
    return Rect{windowServer.x, top() - windowServer.maxY(), windowServer.width,
                windowServer.height};
}

Rect PrimaryScreen::rootFromScreen(const Rect& screen) const {
    // The top edge, measured downward from the primary output's top.
    return rootFromWindowServer(Rect{screen.x, top() - screen.maxY(), screen.width, screen.height});
}

}  // namespace voicedock::dock
