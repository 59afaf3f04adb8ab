#include "host/VoiceGrant.h"

#include "host/JSONMembers.h"
#include "host/StrictBase64.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace voicedock {

namespace {

constexpr std::size_t kMaxSessionIDLength = 128;
constexpr std::size_t kMaxTokenBytes = 16384;

bool isSessionIDCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// A token goes into an HTTP header: no character that could end a line may be in it.
bool containsLineBreak(std::string_view text) {
    static constexpr std::array<std::string_view, 7> kBreaks{
        "\n", "\v", "\f", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    return std::any_of(kBreaks.begin(), kBreaks.end(), [text](std::string_view lineBreak) {
        return text.find(lineBreak) != std::string_view::npos;
    });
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
    if (sessionID.empty() || sessionID.size() > kMaxSessionIDLength ||
        !std::all_of(sessionID.begin(), sessionID.end(), isSessionIDCharacter)) {
        return false;
    }
    return !accessToken.empty() && accessToken.size() <= kMaxTokenBytes &&
           !containsLineBreak(accessToken);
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
    if (!reader.ok) {
        return std::nullopt;
    }
    auto url = WebURL::parse(baseURL);
    if (!url) {
        return std::nullopt;
    }
    grant.baseURL = std::move(*url);
    if (portrait) {
        grant.portraitJPEG = decodeStrictBase64(*portrait);
        if (!grant.portraitJPEG) {
            return std::nullopt;
        }
    }
    return grant;
}

}  // namespace voicedock
