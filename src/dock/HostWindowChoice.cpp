/*
 * Filters window-server entries down to possible host windows. Among those, it keeps the one whose
 * width-to-height ratio is nearest the dock viewport's.
 */
#include "dock/HostWindowChoice.h"

#include <cmath>

namespace voicedock::dock {

bool isHostCandidate(const HostWindowEntry& entry,
                     std::int32_t hostPID,
                     std::optional<std::uint32_t> knownID) {
    // The entry matches when either PID equals hostPID. An entry with neither value never equals
    // hostPID, so it fails.
    if (entry.ownerPID != hostPID && entry.claimedPID != hostPID) {
        return false;
    }
    if (entry.layer != kOrdinaryLayer) {
        return false;
    }
    // A missing onScreen value is not true, so it fails.
    if (entry.onScreen != true) {
        return false;
    }
    // Once the host is known, only its own number passes.
    if (!entry.number || (knownID && *entry.number != *knownID)) {
        return false;
    }
    return entry.bounds && entry.bounds->width > 0 && entry.bounds->height > 0;
}

std::optional<HostWindow> chooseHostWindow(const std::vector<HostWindowEntry>& entries,
                                           std::int32_t hostPID,
                                           std::optional<std::uint32_t> knownID,
                                           const DockRect& dock) {
    // For example, a 16×9 viewport gives 1.78. A 1600×900 window is then at distance 0, and an
    // 800×800 one is at about 0.78.
    const double viewportRatio = dock.viewportWidth / dock.viewportHeight;
    const auto distance = [viewportRatio](const Rect& bounds) {
        return std::abs(bounds.width / bounds.height - viewportRatio);
    };
    std::optional<HostWindow> chosen;
    for (const HostWindowEntry& entry : entries) {
        if (!isHostCandidate(entry, hostPID, knownID)) {
            continue;
        }
        // The strict comparison keeps the earlier, more frontward entry on a tie.
        if (!chosen || distance(*entry.bounds) < distance(chosen->bounds)) {
            chosen = HostWindow{*entry.number, *entry.bounds};
        }
    }
    return chosen;
}

}  // namespace voicedock::dock
