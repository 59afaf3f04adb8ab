#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace voicedock {

// The host's colours and corner radii around the dock.
struct VoiceDockChrome {
    std::string canvas;
    std::string ink;
    // Top-left, top-right, bottom-right, bottom-left; fewer or more are allowed.
    std::vector<double> radii;

    // All three members are required; colour texts are not checked here.
    static std::optional<VoiceDockChrome> fromJSON(const nlohmann::json& json);

    friend bool operator==(const VoiceDockChrome&, const VoiceDockChrome&) = default;
};

}  // namespace voicedock
