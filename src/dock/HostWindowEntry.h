#pragma once

#include "dock/Rect.h"

#include <cstdint>
#include <optional>

namespace voicedock::dock {

// One window as the window server lists it. Every value may be missing; the host window
// choice skips an entry that lacks one it needs.
struct HostWindowEntry {
    // The process that made the window, as the window server knows it.
    std::optional<std::int32_t> ownerPID;
    // 0 for ordinary windows; other values for floating, dock, overlay and desktop windows.
    std::optional<int> layer;
    std::optional<bool> onScreen;
    std::optional<std::uint32_t> number;
    // In window-server coordinates (top-left of the primary output, y down).
    std::optional<Rect> bounds;
    // The process the window names as its own (_NET_WM_PID on X11), in the process's own PID
    // namespace: a sandboxed host's differs from what the server knows.
    std::optional<std::int32_t> claimedPID;

    friend bool operator==(const HostWindowEntry&, const HostWindowEntry&) = default;
};

// Layers the window server gives; only `kOrdinaryLayer` can be a host window.
inline constexpr int kDesktopLayer = -1;
inline constexpr int kOrdinaryLayer = 0;
inline constexpr int kFloatingLayer = 3;
inline constexpr int kDockLayer = 20;
inline constexpr int kOverlayLayer = 25;

}  // namespace voicedock::dock
