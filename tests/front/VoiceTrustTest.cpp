/*
 * Checks VoiceTrust's decision on a TLS challenge against the grant it was built from, and the
 * exact loopback-name rule behind it. Each table row builds a grant with `trustFor`, asks `decide`
 * about one challenge and expects default handling, cancel, or evaluation against the anchor
 * decoded from the grant's PEM. For the anchor case those bytes must equal `kDER`. The rows follow
 * the rules in the order the decision applies them, so a later input such as a broken PEM only
 * matters once every earlier rule has passed.
 */
#include "front/VoiceTrust.h"

#include "host/WebURL.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace voicedock {
namespace {

using Disposition = TrustDecision::Disposition;

// Any bytes do for the decision; turning them into a certificate is the TLS layer's step.
constexpr const char* kPEM =
    "-----BEGIN CERTIFICATE-----\n"
    "AAECAwQF\n"
    "BgcICQ==\n"
    "-----END CERTIFICATE-----\n";
// The anchor every evaluateAgainstAnchor row expects, so each of those rows' PEM texts must decode
// to exactly these bytes.
const std::vector<std::uint8_t> kDER{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Fills the URL fields by hand rather than through WebURL::parse, so a host such as `LOCALHOST`
// reaches the decision unfolded; a nullopt port leaves the base URL without one.
VoiceTrust trustFor(const std::string& host,
                    std::optional<int> port,
                    std::optional<std::string> caPEM) {
    VoiceGrant grant;
    grant.baseURL.text = "https://" + host;
    grant.baseURL.scheme = "https";
    grant.baseURL.host = host;
    grant.baseURL.port = port;
    grant.sessionID = "S1";
    grant.accessToken = "token";
    grant.caPEM = std::move(caPEM);
    return VoiceTrust(std::move(grant));
}

struct TrustRow {
    const char* name;
    std::string grantHost;
    std::optional<int> grantPort;
    std::optional<std::string> caPEM;
    TrustChallenge challenge;
    Disposition expected;
};

class VoiceTrustDecision : public ::testing::TestWithParam<TrustRow> {};

TEST_P(VoiceTrustDecision, FollowsTheRulesInOrder) {
    const TrustRow& row = GetParam();
    const TrustDecision decision =
        trustFor(row.grantHost, row.grantPort, row.caPEM).decide(row.challenge);
    EXPECT_EQ(decision.disposition, row.expected);
    // Only the anchor disposition carries bytes; default handling and cancel must both leave
    // anchorDER empty.
    if (row.expected == Disposition::evaluateAgainstAnchor) {
        EXPECT_EQ(decision.anchorDER, kDER);
    } else {
        EXPECT_TRUE(decision.anchorDER.empty());
    }
}

// The defaults describe the usual case: a server-trust question that has a trust object to
// evaluate.
TrustChallenge challenge(std::string host,
                         int port,
                         bool isServerTrust = true,
                         bool hasServerTrust = true) {
    return TrustChallenge{std::move(host), port, isServerTrust, hasServerTrust};
}

// `*` lies outside the base64 alphabet, so this body cannot decode.
const std::string kBroken = "-----BEGIN CERTIFICATE-----\nAAEC*wQF\n-----END CERTIFICATE-----\n";

// Only a loopback host with matching host and port gets as far as the PEM, so for any other host
// or port the same broken PEM yields default handling, not cancel. A missing port is taken as 443.
// Decoding accepts marked or bare base64 and skips spaces, tabs, CR and LF, but refuses missing
// padding, the URL-safe alphabet and an empty body.
INSTANTIATE_TEST_SUITE_P(
    Rows,
    VoiceTrustDecision,
    ::testing::Values(
        // 1. No host at all.
        TrustRow{"NoHost", "", 8443, kPEM, challenge("", 8443),
                 Disposition::performDefaultHandling},
        // 2. Only the three loopback names, exactly as written, get the anchor rule.
        TrustRow{"ServiceHostWithPEMUsesSystemRoots", "voice.example.com", std::nullopt, kPEM,
                 challenge("voice.example.com", 443), Disposition::performDefaultHandling},
        TrustRow{"LoopbackNameInCapitalsIsNotLoopback", "LOCALHOST", 8443, kPEM,
                 challenge("LOCALHOST", 8443), Disposition::performDefaultHandling},
        TrustRow{"OtherLoopbackAddressIsNotALoopbackName", "127.0.0.2", 8443, kPEM,
                 challenge("127.0.0.2", 8443), Disposition::performDefaultHandling},
        TrustRow{"BrokenPEMIgnoredForServiceHost", "voice.example.com", 443, kBroken,
                 challenge("voice.example.com", 443), Disposition::performDefaultHandling},
        // 3. The challenge must be for the grant's own host.
        TrustRow{"ChallengeForAnotherHost", "localhost", 8443, kPEM, challenge("127.0.0.1", 8443),
                 Disposition::performDefaultHandling},
        // 4. And for its port, 443 when the base URL names none.
        TrustRow{"ChallengeForAnotherPort", "127.0.0.1", 8443, kPEM, challenge("127.0.0.1", 9443),
                 Disposition::performDefaultHandling},
        TrustRow{"NoPortMeans443", "127.0.0.1", std::nullopt, kPEM, challenge("127.0.0.1", 443),
                 Disposition::evaluateAgainstAnchor},
        TrustRow{"NoPortAndAChallengeOnAnotherPort", "127.0.0.1", std::nullopt, kPEM,
                 challenge("127.0.0.1", 8443), Disposition::performDefaultHandling},
        TrustRow{"BrokenPEMOnAnotherPortIsNotLookedAt", "127.0.0.1", 8443, kBroken,
                 challenge("127.0.0.1", 9443), Disposition::performDefaultHandling},
        // 5. Only server-trust questions.
        TrustRow{"NotServerTrust", "localhost", 8443, kPEM, challenge("localhost", 8443, false),
                 Disposition::performDefaultHandling},
        // 6. Something to evaluate.
        TrustRow{"NoServerTrust", "localhost", 8443, kPEM,
                 challenge("localhost", 8443, true, false), Disposition::performDefaultHandling},
        // 7. A certificate in the grant.
        TrustRow{"NoPEM", "localhost", 8443, std::nullopt, challenge("localhost", 8443),
                 Disposition::performDefaultHandling},
        // 8. The certificate must decode, or the service is refused.
        TrustRow{"BrokenBase64", "localhost", 8443, kBroken, challenge("localhost", 8443),
                 Disposition::cancel},
        TrustRow{"MissingPadding", "localhost", 8443, std::string("AAECAwQFBgcICQ"),
                 challenge("localhost", 8443), Disposition::cancel},
        TrustRow{"URLSafeAlphabet", "localhost", 8443, std::string("AAECAwQF-_cICQ=="),
                 challenge("localhost", 8443), Disposition::cancel},
        TrustRow{"OnlyMarkers", "localhost", 8443,
                 std::string("-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n"),
                 challenge("localhost", 8443), Disposition::cancel},
        // 9-13. Otherwise the grant's certificate is the only anchor, for every loopback name.
        TrustRow{"Localhost", "localhost", 8443, kPEM, challenge("localhost", 8443),
                 Disposition::evaluateAgainstAnchor},
        TrustRow{"IPv4Loopback", "127.0.0.1", 8443, kPEM, challenge("127.0.0.1", 8443),
                 Disposition::evaluateAgainstAnchor},
        TrustRow{"IPv6Loopback", "::1", 8443, kPEM, challenge("::1", 8443),
                 Disposition::evaluateAgainstAnchor},
        TrustRow{"PEMWithCRLFTabsAndSpaces", "localhost", 8443,
                 std::string("  -----BEGIN CERTIFICATE-----\r\n\tAAEC AwQF\r\n"
                             "BgcI\tCQ==\r\n-----END CERTIFICATE-----  "),
                 challenge("localhost", 8443), Disposition::evaluateAgainstAnchor},
        TrustRow{"BareBase64", "localhost", 8443, std::string("AAECAwQFBgcICQ=="),
                 challenge("localhost", 8443), Disposition::evaluateAgainstAnchor}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(VoiceTrustTest, LoopbackNamesAreExactTexts) {
    // Only these three strings count; case changes, a trailing dot, brackets, other spellings of
    // ::1, other loopback addresses and the empty string do not.
    for (const char* host : {"localhost", "127.0.0.1", "::1"}) {
        EXPECT_TRUE(VoiceTrust::isLoopbackHost(host)) << host;
    }
    for (const char* host : {"Localhost", "localhost.", "[::1]", "127.1", "0:0:0:0:0:0:0:1",
                             "127.0.0.2", "localhost.localdomain", ""}) {
        EXPECT_FALSE(VoiceTrust::isLoopbackHost(host)) << host;
    }
}

TEST(VoiceTrustTest, TheURLParserFoldsTheHostBeforeTheExactComparison) {
    // The URL type we request with lowers host names, so a base URL written with
    // "LOCALHOST" reaches the decision as "localhost" and connects to this machine as such.
    const auto url = WebURL::parse("https://LOCALHOST:8443/api");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host, "localhost");
    // Parsing drops the brackets around an IPv6 host, so `[::1]` in a base URL arrives as the
    // exact text `::1`.
    EXPECT_EQ(WebURL::parse("https://[::1]:8443")->host, "::1");
}

}  // namespace
}  // namespace voicedock
