#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace voicedock::testing {

// A launch line the helper accepts; tests change one member at a time.
inline nlohmann::json validLaunchJSON() {
    return nlohmann::json{
        {"base_url", "https://voice.example.test:8443/front"},
        {"voice_session_id", "vs_123-abc"},
        {"app_access_token", "token-value"},
        {"agent_name", "Ada"},
        {"canonical_dm_turns", true},
        {"dock",
         {{"left", 10},
          {"top", 20.5},
          {"width", 360},
          {"height", 480},
          {"viewportWidth", 1200},
          {"viewportHeight", 800},
          {"blocked", false}}},
    };
}

inline nlohmann::json validDockJSON() {
    return validLaunchJSON()["dock"];
}

}  // namespace voicedock::testing
