#pragma once

#include "dock/WindowServer.h"

namespace voicedock::dock {

// The window server where there is none to ask (no X display, another Qt platform): no
// window list and no screen, so host following keeps the panel hidden and the call never
// starts, while the rest of the helper runs on.
class NoWindowServer final : public WindowServer {
  public:
    std::optional<std::vector<HostWindowEntry>> processWindows(std::int32_t) override {
        return std::nullopt;
    }
    std::optional<std::vector<HostWindowEntry>> window(std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<PrimaryScreen> primaryScreen() override { return std::nullopt; }
    bool isDirectlyAbove(std::uint32_t, std::uint32_t) override { return false; }
    bool orderAbove(std::uint32_t, std::uint32_t) override { return false; }
    bool compositorRunning() override { return false; }
    void setShape(std::uint32_t, const std::optional<CornerShape>&) override {}
};

}  // namespace voicedock::dock
