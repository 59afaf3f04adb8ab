/*
 * Decodes the grant's PEM certificate once, at construction, into anchorDER_, then answers each
 * TLS challenge from the grant's host, its port and that anchor. decide falls back to default
 * handling unless the challenge is a server-trust question for the grant's own loopback host and
 * port. It refuses the connection when the grant's certificate did not decode, and otherwise pins
 * the anchor.
 */
#include "front/VoiceTrust.h"

#include "base/StrictBase64.h"

#include <string_view>
#include <utility>

namespace voicedock {

namespace {

constexpr std::string_view kBeginMarker = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEndMarker = "-----END CERTIFICATE-----";

// ASCII white space only: a certificate is ASCII, and any other character left over makes the
// strict decoding fail, which refuses the service rather than trusting it.
bool isASCIIWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

VoiceTrust::VoiceTrust(VoiceGrant grant) : grant_(std::move(grant)) {
    // Without caPEM, anchorDER_ stays empty, and decide returns default handling before it would
    // look at it.
    if (grant_.caPEM) {
        anchorDER_ = certificateBytes(*grant_.caPEM);
    }
}

bool VoiceTrust::isLoopbackHost(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

std::optional<std::vector<std::uint8_t>> VoiceTrust::certificateBytes(std::string_view pem) {
    // One pass: a grant's text may hold any number of markers.
    std::string text;
    text.reserve(pem.size());
    // Markers are skipped wherever they occur, not only in pairs, so a text holding several
    // certificates gives the decoder their Base64 joined into one string.
    for (std::size_t at = 0; at < pem.size();) {
        const std::string_view rest = pem.substr(at);
        if (rest.starts_with(kBeginMarker)) {
            at += kBeginMarker.size();
        } else if (rest.starts_with(kEndMarker)) {
            at += kEndMarker.size();
        } else {
            if (!isASCIIWhiteSpace(pem[at])) {
                text.push_back(pem[at]);
            }
            ++at;
        }
    }
    return decodeStrictBase64(text);
}

TrustDecision VoiceTrust::decide(const TrustChallenge& challenge) const {
    using Disposition = TrustDecision::Disposition;
    const std::string& host = grant_.baseURL.host;
    if (host.empty() || !isLoopbackHost(host) || challenge.host != host) {
        return {Disposition::performDefaultHandling, {}};
    }
    // A grant URL without a port is compared as the default HTTPS port, the same way
    // TrustChallenge records the port in use.
    if (challenge.port != grant_.baseURL.port.value_or(WebURL::kDefaultHTTPSPort)) {
        return {Disposition::performDefaultHandling, {}};
    }
    if (!challenge.isServerTrust || !challenge.hasServerTrust || !grant_.caPEM) {
        return {Disposition::performDefaultHandling, {}};
    }
    // A loopback grant whose certificate did not decode, or decoded to no bytes, is refused rather
    // than left to default handling.
    if (!anchorDER_ || anchorDER_->empty()) {
        return {Disposition::cancel, {}};
    }
    return {Disposition::evaluateAgainstAnchor, *anchorDER_};
}

}  // namespace voicedock
