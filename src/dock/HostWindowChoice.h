#pragma once

#include "dock/HostWindowEntry.h"
#include "dock/Rect.h"
#include "host/DockRect.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace voicedock::dock {

struct HostWindow {
    std::uint32_t number = 0;
    // In window-server coordinates.
    Rect bounds;

    friend bool operator==(const HostWindow&, const HostWindow&) = default;
};

// Whether `entry` may be the host window: owned by `hostPID` by the server's record or by the
// window's own claim (a host in a PID namespace knows itself by another number than the
// server does), ordinary layer, on screen, with a number (equal to `knownID` once the host
// window is known) and bounds of positive size. A missing value fails.
bool isHostCandidate(const HostWindowEntry& entry,
                     std::int32_t hostPID,
                     std::optional<std::uint32_t> knownID);

// The host window among `entries` (front to back): the first candidate, replaced by a later
// one only when its aspect ratio is strictly closer to the dock's viewport's; ties keep the
// frontmost. Nothing when no entry is a candidate.
std::optional<HostWindow> chooseHostWindow(const std::vector<HostWindowEntry>& entries,
                                           std::int32_t hostPID,
                                           std::optional<std::uint32_t> knownID,
                                           const DockRect& dock);

}  // namespace voicedock::dock
