#pragma once

#include "dock/Rect.h"
#include "dock/TestWindows.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace voicedock::testing {

// The host's side of the display for whole-process tests: this test process opens, moves and
// closes ordinary windows of its own (it is the helper's parent, so they are the host's), and
// looks at the helper's panel from outside, as a window manager or a taskbar would.
class HostWindows {
  public:
    enum class Kind { ordinary, overrideRedirect, keepAbove };

    explicit HostWindows(const std::string& display) : windows_(display) {}

    bool connected() const { return windows_.connected(); }

    // Opens a window whose client area is requested at `bounds`; waits until it is viewable.
    std::uint32_t open(const dock::Rect& bounds, Kind kind = Kind::ordinary);
    void moveResize(std::uint32_t window, const dock::Rect& bounds);
    void map(std::uint32_t window);
    // Withdraws it (ICCCM: unmap, and tell the window manager).
    void unmap(std::uint32_t window);
    // Asks the window manager to iconify it (ICCCM WM_CHANGE_STATE).
    void minimise(std::uint32_t window);
    // Minimises a window as a window manager does, without one: unmaps it and marks it
    // iconic (ICCCM WM_STATE).
    void iconifyAlone(std::uint32_t window);
    void destroy(std::uint32_t window) { windows_.destroy(window); }
    void raise(std::uint32_t window) { windows_.raise(window); }

    // The viewable client window of process `pid` (by _NET_WM_PID), if any.
    std::optional<std::uint32_t> viewableWindowOf(pid_t pid);
    // The client area in root coordinates; nothing when the window is gone.
    std::optional<dock::Rect> bounds(std::uint32_t window) { return windows_.rootBounds(window); }
    // Whether `upper` is stacked directly above `lower`: neighbours in the window manager's
    // stacking list, or among the root's children (their frames) without one.
    bool directlyAbove(std::uint32_t upper, std::uint32_t lower);
    std::vector<std::string> netWMState(std::uint32_t window);
    // The stack, bottom to top, for failure messages.
    std::string describeStacking();
    std::optional<std::uint32_t> transientFor(std::uint32_t window);
    // The rectangles of the window's bounding shape: one for a plain window, a band per
    // rounded row otherwise.
    std::size_t shapeRectangles(std::uint32_t window);

    // What happened to a watched window since `watch`: the server's notifications, as any
    // client may select them on another's window.
    struct Seen {
        int unmaps = 0;
        int configures = 0;
    };
    void watch(std::uint32_t window);
    // Reads the notifications that have arrived.
    Seen seen(std::uint32_t window);

    enum class Key { escape, enter, tab, space, down };
    // Gives `window` the keyboard focus and types `key` into it through the server's input
    // path (XTest), as a user would.
    void press(std::uint32_t window, Key key);
    void pressEscapeIn(std::uint32_t window) { press(window, Key::escape); }

  private:
    bool managed();
    // The root's child holding `window`: a window manager's frame, or the window itself.
    std::uint32_t topLevelOf(std::uint32_t window);

    dock::testing::TestWindows windows_;
    std::map<std::uint32_t, Seen> seen_;
};

}  // namespace voicedock::testing
