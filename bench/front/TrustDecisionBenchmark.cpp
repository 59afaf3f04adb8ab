#include "front/VoiceTrust.h"

#include <benchmark/benchmark.h>

#include <string>

namespace voicedock {
namespace {

// A grant's certificate text as long as a launch line allows, nearly all of it markers and
// white space, then a certificate's body.
std::string paddedPEM() {
    std::string pem;
    while (pem.size() < 480 * 1024) {
        pem += "-----BEGIN CERTIFICATE-----\n \t-----END CERTIFICATE-----\r\n";
    }
    return pem + "-----BEGIN CERTIFICATE-----\nAAECAwQFBgcICQ==\n-----END CERTIFICATE-----\n";
}

VoiceGrant loopbackGrant() {
    VoiceGrant grant;
    grant.baseURL.text = "https://127.0.0.1:8443";
    grant.baseURL.scheme = "https";
    grant.baseURL.host = "127.0.0.1";
    grant.baseURL.port = 8443;
    grant.sessionID = "S1";
    grant.accessToken = "token";
    grant.caPEM = paddedPEM();
    return grant;
}

// Once per process: the certificate decoded when the trust is made.
void BM_DecodePaddedPEM(benchmark::State& state) {
    const std::string pem = paddedPEM();
    for (auto _ : state) {
        benchmark::DoNotOptimize(VoiceTrust::certificateBytes(pem));
    }
}
BENCHMARK(BM_DecodePaddedPEM)->Unit(benchmark::kMillisecond);

// Once per request: the decision for the grant's own service.
void BM_DecisionPerRequest(benchmark::State& state) {
    const VoiceTrust trust(loopbackGrant());
    const TrustChallenge challenge{"127.0.0.1", 8443, true, true};
    for (auto _ : state) {
        benchmark::DoNotOptimize(trust.decide(challenge));
    }
}
BENCHMARK(BM_DecisionPerRequest);

}  // namespace
}  // namespace voicedock
