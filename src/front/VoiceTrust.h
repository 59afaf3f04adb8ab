#pragma once

#include "host/VoiceGrant.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voicedock {

// What the TLS layer knows about one server it is about to trust or refuse.
struct TrustChallenge {
    // The host and port the connection goes to (the port as used, the default when the URL
    // names none).
    std::string host;
    int port = WebURL::kDefaultHTTPSPort;
    // Whether the question is about the server's certificate (rather than, say, a client
    // certificate or a password).
    bool isServerTrust = true;
    // Whether the server presented anything to evaluate.
    bool hasServerTrust = true;

    friend bool operator==(const TrustChallenge&, const TrustChallenge&) = default;
};

struct TrustDecision {
    enum class Disposition {
        // The TLS library's standard evaluation against the system's roots.
        performDefaultHandling,
        // Refuse the connection.
        cancel,
        // Trust the server only if its chain ends at `anchorDER` (the only root that counts) and
        // its certificate is valid for the grant's host.
        evaluateAgainstAnchor,
    };

    Disposition disposition = Disposition::performDefaultHandling;
    std::vector<std::uint8_t> anchorDER;

    friend bool operator==(const TrustDecision&, const TrustDecision&) = default;
};

// Decides whom the front's session trusts: ordinary hosts go by the system's roots; a service on
// this machine (a loopback host name) is trusted only through the grant's own certificate,
// decoded once, here, rather than for every request.
class VoiceTrust {
  public:
    explicit VoiceTrust(VoiceGrant grant);

    const VoiceGrant& grant() const { return grant_; }
    // The grant's certificate as DER; nothing without one or when it does not decode.
    const std::optional<std::vector<std::uint8_t>>& anchorDER() const { return anchorDER_; }

    // Pure: depends only on the grant and the challenge.
    TrustDecision decide(const TrustChallenge& challenge) const;

    // "localhost", "127.0.0.1" and "::1", exactly as written.
    static bool isLoopbackHost(std::string_view host);
    // The DER bytes of a PEM certificate: the BEGIN/END markers and all white space removed, the
    // rest strict Base64. Nothing when that does not decode.
    static std::optional<std::vector<std::uint8_t>> certificateBytes(std::string_view pem);

  private:
    VoiceGrant grant_;
    std::optional<std::vector<std::uint8_t>> anchorDER_;
};

}  // namespace voicedock
