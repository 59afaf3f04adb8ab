#include "host/VoiceDockChrome.h"

#include "base/JSONMembers.h"

namespace voicedock {

std::optional<VoiceDockChrome> VoiceDockChrome::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    json_members::Reader reader{json};
    VoiceDockChrome chrome;
    chrome.canvas = reader.requiredString("canvas");
    chrome.ink = reader.requiredString("ink");
    const nlohmann::json* radii = reader.requiredMember("radii");
    if (!reader.ok || !radii->is_array()) {
        return std::nullopt;
    }
    chrome.radii.reserve(radii->size());
    for (const auto& radius : *radii) {
        if (!radius.is_number()) {
            return std::nullopt;
        }
        chrome.radii.push_back(radius.get<double>());
    }
    return chrome;
}

}  // namespace voicedock
