#pragma once

#include "app/PanelCorners.h"
#include "dock/Rect.h"

#include <cstdint>
#include <functional>
#include <string>

namespace voicedock {

// The light or dark look the panel is drawn in; `system` follows the desktop.
enum class PanelAppearance { system, light, dark };

// The floating panel as the application delegate drives it. Frames are in root-window
// coordinates (origin at the top-left of the primary output, y downward).
class PanelWindow {
  public:
    virtual ~PanelWindow() = default;

    // The panel's own window number, for stacking it against the host's windows.
    virtual std::uint32_t number() const = 0;

    virtual dock::Rect frame() const = 0;
    virtual void setFrame(const dock::Rect& frame) = 0;
    // Whether the panel is ordered in: shown and not ordered out since, minimised or not.
    virtual bool isVisible() const = 0;
    // Whether the panel, ordered in, was minimised by the user or the window manager (a
    // keyboard shortcut while it has the focus); it then shows nothing.
    virtual bool isMinimized() const = 0;
    // Shows the panel, or restores it when minimised, kept with `hostWindow` by the window
    // manager (same desktop, stacked with it). Showing does not take the keyboard focus from
    // the host.
    virtual void show(std::uint32_t hostWindow) = 0;
    virtual void orderOut() = 0;
    // Calls `changed` whenever the window manager minimises or restores the panel.
    virtual void observeState(std::function<void()> changed) = 0;

    virtual void setTitle(const std::string& title) = 0;
    virtual void setAppearance(PanelAppearance appearance) = 0;
    virtual void setCorners(const PanelCorners& corners) = 0;
};

}  // namespace voicedock
