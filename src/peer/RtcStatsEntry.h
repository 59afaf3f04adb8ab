#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace voicedock {

// One entry of a WebRTC statistics report, with its members under their standard names
// ("packetsReceived", "audioLevel", ...).
struct RtcStatsEntry {
    std::string id;
    std::string type;  // "inbound-rtp", "outbound-rtp", ...
    nlohmann::json members = nlohmann::json::object();

    friend bool operator==(const RtcStatsEntry&, const RtcStatsEntry&) = default;
};

}  // namespace voicedock
