#pragma once

#include "app/PanelWindow.h"
#include "async/Scheduler.h"
#include "call/VoiceCall.h"
#include "dock/WindowServer.h"
#include "ui/VoiceHostStyle.h"

#include <functional>
#include <memory>
#include <optional>

class QQuickView;

namespace voicedock {

namespace ui {
class CallViewModel;
}

// The floating panel on X11: a frameless Qt Quick window without shadow or taskbar and pager
// entries, in the ordinary window stack, kept by the window manager with the host window it
// follows (WM_TRANSIENT_FOR), taking keyboard focus for its controls but not on showing.
// Its background is transparent; the corners are rounded by the views over an ARGB visual where
// a compositing manager runs, and by a window shape where none does.
class VoicePanel final : public PanelWindow {
  public:
    static constexpr int kInitialWidth = 360;
    static constexpr int kInitialHeight = 520;

    // `windows` must outlive the panel.
    VoicePanel(std::shared_ptr<VoiceCall> call,
               async::Scheduler& scheduler,
               ui::VoiceHostStyle& style,
               std::function<void()> close,
               dock::WindowServer& windows);
    VoicePanel(const VoicePanel&) = delete;
    VoicePanel& operator=(const VoicePanel&) = delete;
    ~VoicePanel() override;

    std::uint32_t number() const override;
    dock::Rect frame() const override;
    void setFrame(const dock::Rect& frame) override;
    bool isVisible() const override;
    bool isMinimized() const override;
    void show(std::uint32_t hostWindow) override;
    void orderOut() override;
    void observeState(std::function<void()> changed) override;
    void setTitle(const std::string& title) override;
    void setAppearance(PanelAppearance appearance) override;
    void setCorners(const PanelCorners& corners) override;

    QQuickView& view() { return *view_; }

  private:
    // Gives the window the rounded outline for its current size (or the frame just placed).
    void applyShape();
    void markSkipTaskbarAndPager();
    void allowEverySize();
    void setTransientFor(std::uint32_t hostWindow);

    ui::VoiceHostStyle& style_;
    dock::WindowServer& windows_;
    bool compositing_ = false;
    PanelCorners corners_;
    // The frame last placed, in device pixels (Qt's geometry, in its scaled pixels, cannot
    // hold an odd device-pixel edge at a ratio of 2). The outline is cut to it: a window
    // manager may carry the placing out after the panel is shown.
    std::optional<dock::Rect> placed_;
    std::unique_ptr<QQuickView> view_;
    std::unique_ptr<ui::CallViewModel> model_;
};

}  // namespace voicedock
