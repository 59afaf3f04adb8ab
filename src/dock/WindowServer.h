#pragma once

#include "dock/CornerShape.h"
#include "dock/HostLookup.h"
#include "dock/HostWindowEntry.h"
#include "dock/PrimaryScreen.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace voicedock::dock {

// What host following needs from the window server. Window numbers are the server's window
// ids (on X11 the XIDs of client windows, as QWindow::winId() gives them). Every call asks
// the server afresh; main thread only.
class WindowServer {
  public:
    virtual ~WindowServer() = default;

    // The client windows of process `pid`, front to back, each with whether it is on screen
    // now. Nothing when no window list could be had.
    virtual std::optional<std::vector<HostWindowEntry>> processWindows(std::int32_t pid) = 0;
    // That one window's entry (a list of at most one); nothing when no list could be had. A
    // window that no longer exists gives an empty list.
    virtual std::optional<std::vector<HostWindowEntry>> window(std::uint32_t number) = 0;
    // The primary output; nothing when there is no screen.
    virtual std::optional<PrimaryScreen> primaryScreen() = 0;
    // A following pass's questions at once: the primary output; `window(*knownWindow)`, or
    // `processWindows(pid)` when no window is known yet; and, given both a known window and a
    // `panel`, whether the panel is directly above it. Servers that can ask in one go do so;
    // this one asks in turn and stops at the first question without an answer.
    virtual HostLookup lookUpHost(std::optional<std::uint32_t> knownWindow,
                                  std::int32_t pid,
                                  std::optional<std::uint32_t> panel) {
        HostLookup lookup{.screen = primaryScreen()};
        if (!lookup.screen) {
            return lookup;
        }
        lookup.windows = knownWindow ? window(*knownWindow) : processWindows(pid);
        if (lookup.windows && knownWindow && panel) {
            lookup.panelDirectlyAbove = isDirectlyAbove(*panel, *knownWindow);
        }
        return lookup;
    }

    // Whether `panel` sits directly above `host` in the stacking order.
    virtual bool isDirectlyAbove(std::uint32_t panel, std::uint32_t host) = 0;
    // Places `panel` directly above `host` unless it is already there; whether it asked for a
    // restack. A request that left the stacking order as it was is not repeated until the
    // order changes. Under a window manager `panel` must be mapped and should be transient
    // for `host` (WM_TRANSIENT_FOR): some managers raise a restacked window to the top of its
    // layer rather than against the sibling, and keep a transient above its parent.
    virtual bool orderAbove(std::uint32_t panel, std::uint32_t host) = 0;

    // Following by the server's reports rather than by polling alone. `watch` asks to hear of
    // whatever can move, resize, restack, hide or show `host` (its window, the frames that hold
    // it, the stacking, the desktop, the outputs), or of windows appearing while no host is
    // known; what happens to `panel` itself is left out (the pass that moved it knows).
    // `takeChanges` says whether such a report arrived since it was last asked, reading only
    // what the server has already sent. A server that reports nothing always answers false:
    // polling alone follows the host then.
    virtual void watch(std::optional<std::uint32_t> /*host*/,
                       std::optional<std::uint32_t> /*panel*/) {}
    virtual bool takeChanges() { return false; }

    // Whether a compositing manager runs (windows can then be rounded by transparency).
    virtual bool compositorRunning() = 0;
    // Gives `window` that outline, or its plain rectangle back when `shape` is nothing.
    virtual void setShape(std::uint32_t window, const std::optional<CornerShape>& shape) = 0;
};

}  // namespace voicedock::dock
