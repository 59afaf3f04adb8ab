#pragma once

#include "dock/WindowServer.h"

namespace voicedock {

// The window server when there is none to ask: no X display, or a Qt platform other than
// X11. Every question comes back empty, so the panel stays hidden and the call never starts,
// while the helper still answers its host and quits as usual.
class AbsentWindowServer final : public dock::WindowServer {
  public:
    std::optional<std::vector<dock::HostWindowEntry>> processWindows(std::int32_t) override {
        return std::nullopt;
    }
    std::optional<std::vector<dock::HostWindowEntry>> window(std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<dock::PrimaryScreen> primaryScreen() override { return std::nullopt; }
    bool isDirectlyAbove(std::uint32_t, std::uint32_t) override { return false; }
    bool orderAbove(std::uint32_t, std::uint32_t) override { return false; }
    bool compositorRunning() override { return false; }
    void setShape(std::uint32_t, const std::optional<dock::CornerShape>&) override {}
};

}  // namespace voicedock
