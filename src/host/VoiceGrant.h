#pragma once

#include "host/WebURL.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace voicedock {

// The voice service's grant for this process: where the service is, which session to join,
// the bearer token and the presentation hints. Never changes after launch.
struct VoiceGrant {
    WebURL baseURL;
    std::string sessionID;
    std::string accessToken;
    std::optional<std::string> caPEM;
    std::optional<std::vector<std::uint8_t>> portraitJPEG;
    std::optional<std::string> agentName;
    std::optional<std::string> preferredLanguage;
    std::optional<std::string> locale;
    std::optional<std::string> brand;
    std::optional<std::string> appearance;
    std::optional<bool> canonicalDMTurns;

    bool usesCanonicalDMTurns() const { return canonicalDMTurns.value_or(false); }

    // An "https" URL with a host and nothing but a port and a path besides, a session id of
    // 1 to 128 letters, digits, "_" or "-", and a one-line token of 1 to 16384 bytes.
    bool valid() const;

    static std::optional<VoiceGrant> fromJSON(const nlohmann::json& json);

    friend bool operator==(const VoiceGrant&, const VoiceGrant&) = default;
};

}  // namespace voicedock
