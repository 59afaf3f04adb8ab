#pragma once

#include "dock/HostWindowEntry.h"
#include "dock/PrimaryScreen.h"

#include <optional>
#include <vector>

namespace voicedock::dock {

// What one following pass asks the window server, answered together.
struct HostLookup {
    // The primary output; nothing when there is no screen.
    std::optional<PrimaryScreen> screen;
    // The known window's entry, or the process's windows when none is known; nothing when no
    // list could be had.
    std::optional<std::vector<HostWindowEntry>> windows;
    // Whether the panel sits directly above the known window; false when either was not given.
    bool panelDirectlyAbove = false;

    bool operator==(const HostLookup&) const = default;
};

}  // namespace voicedock::dock
