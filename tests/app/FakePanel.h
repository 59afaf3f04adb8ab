#pragma once

#include "app/PanelWindow.h"
#include "dock/FakeWindowServer.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace voicedock::testing {

// The panel as an entry in a fake window server's stack: showing maps it on top, ordering it
// out takes it off the stack. Records what it was told.
class FakePanel final : public PanelWindow {
  public:
    static constexpr std::uint32_t kNumber = 900;

    FakePanel(dock::testing::FakeWindowServer& windows, std::function<void()> closeAction)
        : close(std::move(closeAction)), windows_(windows) {}

    std::uint32_t number() const override { return kNumber; }
    dock::Rect frame() const override { return frame_; }
    void setFrame(const dock::Rect& frame) override {
        frame_ = frame;
        ++framesSet;
    }
    bool isVisible() const override { return visible_; }
    bool isMinimized() const override { return minimized_; }
    void show(std::uint32_t hostWindow) override {
        visible_ = true;
        minimized_ = minimized_ && keepsMinimized;
        if (!minimized_ && std::find(windows_.stacking.begin(), windows_.stacking.end(), kNumber) ==
                               windows_.stacking.end()) {
            windows_.stacking.push_back(kNumber);
        }
        transientFor = hostWindow;
        ++shows;
    }
    // As a window manager minimises the panel: it stays ordered in, out of the stack.
    void minimise() {
        minimized_ = true;
        std::erase(windows_.stacking, kNumber);
        if (stateChanged) {
            stateChanged();
        }
    }
    void observeState(std::function<void()> changed) override { stateChanged = std::move(changed); }
    void orderOut() override {
        visible_ = false;
        minimized_ = false;
        std::erase(windows_.stacking, kNumber);
        ++orderOuts;
    }
    void setTitle(const std::string& text) override { title = text; }
    void setAppearance(PanelAppearance value) override { appearance = value; }
    void setCorners(const PanelCorners& value) override {
        corners = value;
        ++cornersSet;
    }

    std::function<void()> close;
    std::function<void()> stateChanged;
    // A window manager that does not restore the panel when it is shown again.
    bool keepsMinimized = false;
    std::optional<std::uint32_t> transientFor;
    std::string title;
    std::optional<PanelAppearance> appearance;
    std::optional<PanelCorners> corners;
    int framesSet = 0;
    int shows = 0;
    int orderOuts = 0;
    int cornersSet = 0;

  private:
    dock::testing::FakeWindowServer& windows_;
    dock::Rect frame_{0, 0, 360, 520};
    bool visible_ = false;
    bool minimized_ = false;
};

}  // namespace voicedock::testing
