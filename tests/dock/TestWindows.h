#pragma once

#include "dock/Rect.h"

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace voicedock::dock::testing {

// How a test window is made: the hints a host's toolkit would set before mapping it.
struct TestWindowOptions {
    // In root coordinates; the position is requested of a window manager (USPosition).
    Rect bounds{100, 100, 400, 300};
    bool overrideRedirect = false;
    // _NET_WM_WINDOW_TYPE atom names, in order of preference.
    std::vector<std::string> types;
    // _NET_WM_STATE atom names.
    std::vector<std::string> states;
    std::optional<std::uint32_t> desktop;
    // _GTK_FRAME_EXTENTS: left, right, top, bottom.
    std::optional<std::array<std::uint32_t, 4>> frameExtents;
    std::optional<xcb_window_t> transientFor;
    // Whether the window names its process in _NET_WM_PID.
    bool claimPID = true;
    bool map = true;
};

// The test's own X client: it makes windows as a host would (so the test process is the host
// process) and reads the server's view of them.
class TestWindows {
  public:
    explicit TestWindows(const std::string& display);
    TestWindows(const TestWindows&) = delete;
    TestWindows& operator=(const TestWindows&) = delete;
    ~TestWindows();

    bool connected() const;
    xcb_window_t create(const TestWindowOptions& options);
    void map(xcb_window_t window);
    void unmap(xcb_window_t window);
    void destroy(xcb_window_t window);
    void raise(xcb_window_t window);
    void setTransientFor(xcb_window_t window, xcb_window_t parent);
    // Sets the root's _NET_CURRENT_DESKTOP as a window manager would.
    void setCurrentDesktop(std::uint32_t desktop);
    // Defines a RandR monitor (without outputs) at `bounds` in root coordinates.
    void setMonitor(const std::string& name, const Rect& bounds, bool primary);
    // Makes this client the compositing manager of screen 0.
    void ownCompositorSelection();

    // The client area of a window in root coordinates, as the server has it.
    std::optional<Rect> rootBounds(xcb_window_t window);
    bool viewable(xcb_window_t window);
    // The windows stacked on the root, bottom to top: the clients that a window manager
    // lists, else the root's children.
    std::vector<xcb_window_t> stacking(bool managed);

    // Waits (at most a few seconds) until `condition` holds, for the effects of requests
    // that a window manager carries out on its own time. Without one a round trip suffices.
    bool waitUntil(const std::function<bool()>& condition);
    // A round trip: every request sent so far has been carried out.
    void sync();
    xcb_atom_t atom(const std::string& name);
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }

  private:
    void setAtoms(xcb_window_t window,
                  const std::string& property,
                  const std::vector<std::string>& names);

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_visualid_t visual_ = 0;
};

}  // namespace voicedock::dock::testing
