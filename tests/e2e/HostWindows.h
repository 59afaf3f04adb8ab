#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace voicedock::testing {

// A rectangle in root-window coordinates.
struct RootRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const RootRect&, const RootRect&) = default;
};

// The host's side of the display: this test process opens, moves and closes ordinary X
// windows of its own (the helper's parent process owns them), and looks at the helper's panel
// from outside as a window manager or a taskbar would.
class HostWindows {
  public:
    enum class Kind { ordinary, overrideRedirect, keepAbove };

    // Connects to $DISPLAY.
    HostWindows();
    HostWindows(const HostWindows&) = delete;
    HostWindows& operator=(const HostWindows&) = delete;
    ~HostWindows();

    bool connected() const;

    // Opens and maps a window whose client area is at `bounds`; waits until it is viewable.
    std::uint32_t open(const RootRect& bounds, Kind kind = Kind::ordinary);
    void moveResize(std::uint32_t window, const RootRect& bounds);
    void unmap(std::uint32_t window);
    void map(std::uint32_t window);
    // Asks the window manager to iconify it (ICCCM WM_CHANGE_STATE).
    void minimise(std::uint32_t window);
    void destroy(std::uint32_t window);
    // Raises it to the top of the stack.
    void raise(std::uint32_t window);

    // The mapped, viewable client window of `pid` (by _NET_WM_PID), if any.
    std::optional<std::uint32_t> viewableWindowOf(pid_t pid);
    // The client area in root coordinates, nothing when the window is gone.
    std::optional<RootRect> bounds(std::uint32_t window);
    // Whether `upper` is stacked directly above `lower`: next to each other in the window
    // manager's stacking list, or among the root's children without one.
    bool directlyAbove(std::uint32_t upper, std::uint32_t lower);
    std::vector<std::string> netWMState(std::uint32_t window);
    std::optional<std::uint32_t> transientFor(std::uint32_t window);

    // Gives `window` the keyboard focus and types Escape into it, through the X server's
    // input path (XTest).
    void pressEscapeIn(std::uint32_t window);

  private:
    std::uint32_t atom(const std::string& name);
    std::uint32_t root() const;
    // The top-level window (a window manager's frame, or the window itself) holding `window`.
    std::uint32_t topLevelOf(std::uint32_t window);
    std::vector<std::uint32_t> stackingBottomToTop();
    bool viewable(std::uint32_t window);
    void sync();

    xcb_connection_t* connection_ = nullptr;
};

}  // namespace voicedock::testing
