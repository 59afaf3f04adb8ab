#include "front/VoiceTrust.h"

#include "base/StrictBase64.h"

#include <utility>

namespace voicedock {

namespace {

void removeAll(std::string& text, std::string_view part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
    }
}

// ASCII white space only: a certificate is ASCII, and any other character left over makes the
// strict decoding fail, which refuses the service rather than trusting it.
bool isASCIIWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

VoiceTrust::VoiceTrust(VoiceGrant grant) : grant_(std::move(grant)) {}

bool VoiceTrust::isLoopbackHost(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

std::optional<std::vector<std::uint8_t>> VoiceTrust::certificateBytes(std::string_view pem) {
    std::string text(pem);
    removeAll(text, "-----BEGIN CERTIFICATE-----");
    removeAll(text, "-----END CERTIFICATE-----");
    std::erase_if(text, isASCIIWhiteSpace);
    return decodeStrictBase64(text);
}

TrustDecision VoiceTrust::decide(const TrustChallenge& challenge) const {
    using Disposition = TrustDecision::Disposition;
    const std::string& host = grant_.baseURL.host;
    if (host.empty() || !isLoopbackHost(host) || challenge.host != host) {
        return {Disposition::performDefaultHandling, {}};
    }
    if (challenge.port != grant_.baseURL.port.value_or(WebURL::kDefaultHTTPSPort)) {
        return {Disposition::performDefaultHandling, {}};
    }
    if (!challenge.isServerTrust || !challenge.hasServerTrust || !grant_.caPEM) {
        return {Disposition::performDefaultHandling, {}};
    }
    auto anchor = certificateBytes(*grant_.caPEM);
    if (!anchor || anchor->empty()) {
        return {Disposition::cancel, {}};
    }
    return {Disposition::evaluateAgainstAnchor, std::move(*anchor)};
}

}  // namespace voicedock
