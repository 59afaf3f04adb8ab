/*
 * Builds a VoiceGrant for a chosen base URL with a fixed session ID and a token distinctive enough
 * for tests to search requests and messages for it.
 */
#pragma once

#include "host/VoiceGrant.h"

#include <string>

namespace voicedock::testing {

inline constexpr const char* kToken = "tok-7Hq2-SECRET";
inline constexpr const char* kSessionID = "S_123-abc";

inline VoiceGrant makeGrant(const std::string& baseURL, bool canonicalTurns = false) {
    VoiceGrant grant;
    grant.baseURL = WebURL::parse(baseURL).value();
    grant.sessionID = kSessionID;
    grant.accessToken = kToken;
    if (canonicalTurns) {
        grant.canonicalDMTurns = true;
    }
    return grant;
}

}  // namespace voicedock::testing
