#pragma once

#include "host/VoiceDockChrome.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace voicedock {

// Where the panel goes, in the host's own units, with the host's presentation hints. Each
// dock update replaces the whole value.
struct DockRect {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    double viewportWidth = 0;
    double viewportHeight = 0;
    std::optional<VoiceDockChrome> chrome;
    bool blocked = false;
    std::optional<std::string> locale;
    std::optional<std::string> appearance;

    // Non-negative origin, positive sizes, and at most one unit of overhang past the
    // viewport; a NaN anywhere fails.
    bool valid() const;

    static std::optional<DockRect> fromJSON(const nlohmann::json& json);

    friend bool operator==(const DockRect&, const DockRect&) = default;
};

// The launch line's dock, under its "dock" member.
struct DockLaunch {
    DockRect dock;

    static std::optional<DockLaunch> fromJSON(const nlohmann::json& json);

    friend bool operator==(const DockLaunch&, const DockLaunch&) = default;
};

}  // namespace voicedock
