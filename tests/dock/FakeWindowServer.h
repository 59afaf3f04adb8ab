#pragma once

#include "dock/WindowServer.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace voicedock::dock::testing {

// A window server held in memory: a window list the test writes, a stacking order, and a
// record of what was asked. Plain fields: a test sets and reads them directly.
class FakeWindowServer final : public WindowServer {
  public:
    // Every window of every process, front to back; `processWindows` filters by owner (either
    // process number).
    std::vector<HostWindowEntry> windows;
    // False: no list comes back from either query.
    bool listAvailable = true;
    std::optional<PrimaryScreen> screen = PrimaryScreen{Rect{0, 0, 1920, 1080}};
    // Window numbers, bottom to top.
    std::vector<std::uint32_t> stacking;
    bool compositor = true;
    std::map<std::uint32_t, std::optional<CornerShape>> shapes;

    // A change the server reports, until taken; the host and panel last asked to be watched.
    bool changes = false;
    std::optional<std::uint32_t> watchedHost;
    std::optional<std::uint32_t> watchedPanel;

    int processQueries = 0;
    int windowQueries = 0;
    int restacks = 0;

    std::optional<std::vector<HostWindowEntry>> processWindows(std::int32_t pid) override {
        ++processQueries;
        if (!listAvailable) {
            return std::nullopt;
        }
        std::vector<HostWindowEntry> result;
        std::copy_if(windows.begin(), windows.end(), std::back_inserter(result),
                     [pid](const HostWindowEntry& entry) {
                         return entry.ownerPID == pid || entry.claimedPID == pid;
                     });
        return result;
    }

    std::optional<std::vector<HostWindowEntry>> window(std::uint32_t number) override {
        ++windowQueries;
        if (!listAvailable) {
            return std::nullopt;
        }
        std::vector<HostWindowEntry> result;
        std::copy_if(windows.begin(), windows.end(), std::back_inserter(result),
                     [number](const HostWindowEntry& entry) { return entry.number == number; });
        result.resize(std::min<std::size_t>(result.size(), 1));
        return result;
    }

    std::optional<PrimaryScreen> primaryScreen() override { return screen; }

    bool isDirectlyAbove(std::uint32_t panel, std::uint32_t host) override {
        const auto hostAt = std::find(stacking.begin(), stacking.end(), host);
        return hostAt != stacking.end() && std::next(hostAt) != stacking.end() &&
               *std::next(hostAt) == panel;
    }

    bool orderAbove(std::uint32_t panel, std::uint32_t host) override {
        if (isDirectlyAbove(panel, host) ||
            std::find(stacking.begin(), stacking.end(), host) == stacking.end()) {
            return false;
        }
        std::erase(stacking, panel);
        stacking.insert(std::next(std::find(stacking.begin(), stacking.end(), host)), panel);
        ++restacks;
        return true;
    }

    void watch(std::optional<std::uint32_t> host, std::optional<std::uint32_t> panel) override {
        watchedHost = host;
        watchedPanel = panel;
    }
    bool takeChanges() override { return std::exchange(changes, false); }

    bool compositorRunning() override { return compositor; }

    void setShape(std::uint32_t window, const std::optional<CornerShape>& shape) override {
        shapes[window] = shape;
    }
};

}  // namespace voicedock::dock::testing
