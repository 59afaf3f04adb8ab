/*
 * Builds a VoiceGrant from launch JSON and checks it against the rules that joining the voice
 * service needs. fromJSON first reads every member and fails if a required string is missing or
 * any member has the wrong type. It then parses the base URL and decodes the optional portrait
 * from base64. valid() is a separate check applied to the resulting grant.
 */
#include "host/VoiceGrant.h"

#include "base/JSONMembers.h"
#include "base/StrictBase64.h"
#include "host/AccessToken.h"

#include <algorithm>

namespace voicedock {

namespace {

constexpr std::size_t kMaxSessionIDLength = 128;

bool isSessionIDCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

}  // namespace

bool VoiceGrant::valid() const {
    if (baseURL.scheme != "https" || baseURL.host.empty()) {
        return false;
    }
    if (!baseURL.userName.empty() || !baseURL.password.empty() || baseURL.hasQuery ||
        baseURL.hasFragment) {
        return false;
    }
    // "room_42-a" passes, while "room 42" fails on the space and a 129-character id fails on
    // length.
    if (sessionID.empty() || sessionID.size() > kMaxSessionIDLength ||
        !std::all_of(sessionID.begin(), sessionID.end(), isSessionIDCharacter)) {
        return false;
    }
    return isUsableAccessToken(accessToken);
}

std::optional<VoiceGrant> VoiceGrant::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    json_members::Reader reader{json};
    VoiceGrant grant;
    const std::string baseURL = reader.requiredString("base_url");
    grant.sessionID = reader.requiredString("voice_session_id");
    grant.accessToken = reader.requiredString("app_access_token");
    grant.caPEM = reader.optionalString("ca_pem");
    const auto portrait = reader.optionalString("portrait_jpeg");
    grant.agentName = reader.optionalString("agent_name");
    grant.preferredLanguage = reader.optionalString("preferred_language");
    grant.locale = reader.optionalString("locale");
    grant.brand = reader.optionalString("brand");
    grant.appearance = reader.optionalString("appearance");
    grant.canonicalDMTurns = reader.optionalBool("canonical_dm_turns");
    // Every member is read before this single check, so one missing or mistyped member fails the
    // whole grant.
    if (!reader.ok) {
        return std::nullopt;
    }
    auto url = WebURL::parse(baseURL);
    if (!url) {
        return std::nullopt;
    }
    grant.baseURL = std::move(*url);
    // A portrait that is present but not strict base64 fails the whole grant rather than being
    // left out.
    if (portrait) {
        grant.portraitJPEG = decodeStrictBase64(*portrait);
        if (!grant.portraitJPEG) {
            return std::nullopt;
        }
    }
    return grant;
}

}  // namespace voicedock
