/*
 * Drives the voice front and its Qt HTTP client against real endpoints on this machine.
 * LocalHttpsServer answers and records requests, SilentListener accepts TCP and never answers, and
 * closedLocalPort refuses. Each test builds a VoiceFront with makeFront, runs its coroutines to
 * the end on the Qt loop through QtJobRunner, then checks both the outcome and what the server
 * received. The trust tests cover which certificate anchors a connection, and the client tests
 * cover idle timeouts and body limits. The service tests cover request shape, statuses, token
 * rotation, event-stream parsing, and how ending the session stops other work.
 */
#include "front/HttpTransportError.h"
#include "front/TestGrant.h"
#include "front/VoiceFront.h"
#include "front/VoiceFrontError.h"
#include "front/VoiceTrust.h"
#include "front/qt/LocalHttpsServer.h"
#include "front/qt/QtHttpClient.h"
#include "front/qt/QtJobRunner.h"
#include "front/qt/QtVoiceTrust.h"
#include "support/TestCertificates.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace voicedock::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Code = VoiceFrontError::Code;
using Kind = HttpTransportError::Kind;
using Clock = std::chrono::steady_clock;

// caPEM overwrites whatever makeGrant put in the grant, so std::nullopt leaves the grant with no
// certificate of its own.
std::unique_ptr<VoiceFront> makeFront(const std::string& baseURL,
                                      std::optional<std::string> caPEM,
                                      bool canonicalTurns = false) {
    VoiceGrant grant = makeGrant(baseURL, canonicalTurns);
    grant.caPEM = std::move(caPEM);
    // The HTTP client gets its trust rule from the same grant as the front, so the PEM chosen here
    // governs the TLS handshake too.
    return std::make_unique<VoiceFront>(grant, std::make_unique<QtHttpClient>(VoiceTrust(grant)));
}

std::string baseURL(const std::string& host, int port) {
    const bool ipv6 = host.find(':') != std::string::npos;
    return "https://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/api";
}

// The target path the server records for one session endpoint, with the same /api prefix that
// baseURL adds. For example, "heartbeat" gives /api/v1/voice/sessions/<kSessionID>/heartbeat.
std::string sessionPath(const std::string& endpoint) {
    return std::string("/api/v1/voice/sessions/") + kSessionID + "/" + endpoint;
}

// For the length of a test, the system's roots (Qt's default configuration) include `pem`.
class SystemTrust {
  public:
    // Saves Qt's process-wide default configuration before widening it, and the destructor sets
    // the saved copy back, so a row's extra root does not carry into later tests.
    explicit SystemTrust(const std::string& pem)
        : saved_(QSslConfiguration::defaultConfiguration()) {
        QSslConfiguration widened = saved_;
        widened.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(pem)));
        QSslConfiguration::setDefaultConfiguration(widened);
    }
    SystemTrust(const SystemTrust&) = delete;
    SystemTrust& operator=(const SystemTrust&) = delete;
    ~SystemTrust() { QSslConfiguration::setDefaultConfiguration(saved_); }

  private:
    QSslConfiguration saved_;
};

// Drops the SDP answer so the outcome type matches the other Task<void> outcomes it shares an
// initializer list with; such a list needs one element type.
async::Task<void> offerOnly(VoiceFront* front, std::string sdp) {
    static_cast<void>(co_await front->offer(std::move(sdp)));
}

// Appends every event that watch delivers to the caller's vector. The vector must outlive the job,
// which the tests ensure by keeping it on their own stack while they wait.
async::Task<void> watchInto(VoiceFront* front, std::vector<nlohmann::json>* events) {
    VoiceFront::EventHandler collect = [events](const nlohmann::json& event) {
        events->push_back(event);
    };
    co_await front->watch(std::move(collect));
}

// Serves `chunks` as an event stream, each through its own write; with `holdOpen` keeps the
// stream going with comments until the client leaves, which `clientLeft` then records.
void serveStream(httplib::Response& response,
                 std::vector<std::string> chunks,
                 const LocalHttpsServer* server,
                 bool holdOpen = false,
                 std::shared_ptr<std::atomic<bool>> clientLeft = nullptr) {
    // httplib runs the provider on one of the server's threads. Each chunk is written on its own,
    // with a short pause after it, so the client sees the bytes spread over many reads rather than
    // one buffer.
    response.set_chunked_content_provider(
        "text/event-stream",
        [chunks, server, holdOpen, clientLeft](std::size_t, httplib::DataSink& sink) {
            for (const std::string& chunk : chunks) {
                if (!sink.write(chunk.data(), chunk.size())) {
                    // A failed write means the client is gone; returning false tells httplib to
                    // stop the response.
                    return false;
                }
                std::this_thread::sleep_for(200us);
            }
            // With holdOpen, the stream ends only when the server shuts down or a ping fails. The
            // pings are comment lines, which an event-stream reader skips, so they produce no
            // events.
            while (holdOpen && !server->stopping()) {
                // clientLeft must be non-null whenever holdOpen is true, because it is written
                // here without a check.
                if (!sink.write(": ping\n", 7)) {
                    *clientLeft = true;
                    return false;
                }
                std::this_thread::sleep_for(20ms);
            }
            // Ends the chunked body; without it the client would go on waiting for more data.
            sink.done();
            return true;
        });
}

// One single-character chunk per byte, so "ab" becomes {"a", "b"}. Served through serveStream,
// this makes the client rebuild every line, including a split "\r\n", from many reads.
std::vector<std::string> bytewise(const std::string& text) {
    std::vector<std::string> chunks;
    for (const char c : text) {
        chunks.emplace_back(1, c);
    }
    return chunks;
}

// --- Trust over real TLS -----------------------------------------------------------------------

enum class PEM { none, privateCA, otherCA, intermediateCA, brokenBody, notACertificate };
enum class Served { byPrivateCA, byOtherCA, forAnotherHost, byIntermediateCA };

struct TrustRow {
    const char* name;
    std::string bindAddress;
    std::string urlHost;
    PEM pem;
    Served served;
    // The system's roots gain this CA for the row.
    std::optional<PEM> systemTrusts;
    // True means the heartbeat succeeds with exactly one request recorded. False means a
    // secureConnectionFailed error with no request reaching the handler.
    bool accepted;
};

std::optional<std::string> pemText(PEM pem) {
    const TestCertificates& certificates = TestCertificates::get();
    switch (pem) {
        case PEM::none:
            return std::nullopt;
        case PEM::privateCA:
            return certificates.caPEM;
        case PEM::otherCA:
            return certificates.otherCAPEM;
        case PEM::intermediateCA:
            return certificates.intermediateCAPEM;
        case PEM::brokenBody: {
            std::string broken = certificates.caPEM;
            // Replaces the tenth character after the first newline, inside the base64 body just
            // after the BEGIN line, with '*', which is not a base64 character. The markers stay
            // intact, but the body cannot be decoded. This needs caPEM to have at least ten
            // characters after its first newline.
            broken[broken.find('\n') + 10] = '*';
            return broken;
        }
        case PEM::notACertificate:
            // The framing and base64 characters are intact, so this case differs from brokenBody
            // in what the body holds rather than in its encoding.
            return "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END "
                   "CERTIFICATE-----\n";
    }
    // Reached only for a value outside the enumerators; it keeps compilers from warning that
    // control can fall off the end of the function.
    return std::nullopt;
}

const ServerIdentity& identity(Served served) {
    const TestCertificates& certificates = TestCertificates::get();
    switch (served) {
        case Served::byPrivateCA:
            return certificates.server;
        case Served::byOtherCA:
            return certificates.serverFromOtherCA;
        case Served::forAnotherHost:
            return certificates.serverForAnotherHost;
        case Served::byIntermediateCA:
            return certificates.serverFromIntermediateCA;
    }
    // Same fallback as in pemText: reached only for a value outside the enumerators.
    return certificates.server;
}

class TrustOverTLS : public ::testing::TestWithParam<TrustRow> {
  protected:
    QtJobRunner runner;
};

TEST_P(TrustOverTLS, AcceptsOrRefusesTheServer) {
    const TrustRow& row = GetParam();
    // Skipped rather than failed where ::1 cannot be bound.
    if (row.bindAddress == "::1" && !hasIPv6Loopback()) {
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    }
    // Locals are destroyed in reverse order. The front goes first, then Qt's default configuration
    // is restored, and only then does the server stop.
    LocalHttpsServer server(row.bindAddress, identity(row.served));
    // Rows without systemTrusts leave Qt's default configuration untouched.
    std::optional<SystemTrust> systemTrust;
    if (row.systemTrusts) {
        systemTrust.emplace(*pemText(*row.systemTrusts));
    }
    // Certificate name checking sees the URL host, not the address the server is bound to.
    const auto front = makeFront(baseURL(row.urlHost, server.port()), pemText(row.pem));

    const auto outcome = runner.finish(front->heartbeat(true));
    if (row.accepted) {
        EXPECT_TRUE(outcome.value);
        EXPECT_EQ(server.requests().size(), 1u);
    } else {
        // A refused handshake must surface as secureConnectionFailed, and the handler must record
        // nothing because no request was ever sent.
        ASSERT_TRUE(outcome.errorAs<HttpTransportError>());
        EXPECT_EQ(outcome.errorAs<HttpTransportError>()->kind(), Kind::secureConnectionFailed);
        EXPECT_TRUE(server.requests().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows,
    TrustOverTLS,
    ::testing::Values(
        TrustRow{"LocalhostWithItsCA", "127.0.0.1", "localhost", PEM::privateCA,
                 Served::byPrivateCA, std::nullopt, true},
        TrustRow{"IPv4LoopbackWithItsCA", "127.0.0.1", "127.0.0.1", PEM::privateCA,
                 Served::byPrivateCA, std::nullopt, true},
        TrustRow{"IPv6LoopbackWithItsCA", "::1", "::1", PEM::privateCA, Served::byPrivateCA,
                 std::nullopt, true},
        TrustRow{"LoopbackWithoutPEMGoesByTheSystemRoots", "127.0.0.1", "localhost", PEM::none,
                 Served::byPrivateCA, std::nullopt, false},
        TrustRow{"LoopbackWithoutPEMWhenTheSystemTrustsTheCA", "127.0.0.1", "127.0.0.1", PEM::none,
                 Served::byPrivateCA, PEM::privateCA, true},
        // Qt 6.4's OpenSSL backend never ends a chain at an anchor that is not self-signed
        // (no partial-chain verification, and no setting to ask for it): such a grant refuses
        // the server. Failing closed is the safe side; the row pins it.
        TrustRow{"IntermediateCAAsTheSingleAnchorIsRefusedByQt", "127.0.0.1", "127.0.0.1",
                 PEM::intermediateCA, Served::byIntermediateCA, std::nullopt, false},
        TrustRow{"RootCAOfAnIntermediateChain", "127.0.0.1", "127.0.0.1", PEM::privateCA,
                 Served::byIntermediateCA, std::nullopt, true},
        TrustRow{"IntermediateCADoesNotAnchorItsRootsOtherServers", "127.0.0.1", "127.0.0.1",
                 PEM::intermediateCA, Served::byPrivateCA, std::nullopt, false},
        TrustRow{"PEMOfAnotherCA", "127.0.0.1", "127.0.0.1", PEM::otherCA, Served::byPrivateCA,
                 std::nullopt, false},
        TrustRow{"PEMOfAnotherCAEvenIfTheSystemTrustsTheServersCA", "127.0.0.1", "127.0.0.1",
                 PEM::otherCA, Served::byPrivateCA, PEM::privateCA, false},
        TrustRow{"ServerFromAnotherCAEvenIfTheSystemTrustsIt", "127.0.0.1", "localhost",
                 PEM::privateCA, Served::byOtherCA, PEM::otherCA, false},
        TrustRow{"CertificateForAnotherHost", "127.0.0.1", "127.0.0.1", PEM::privateCA,
                 Served::forAnotherHost, std::nullopt, false},
        TrustRow{"CertificateForAnotherHostEvenIfTheSystemTrustsItsCA", "127.0.0.1", "127.0.0.1",
                 PEM::privateCA, Served::forAnotherHost, PEM::privateCA, false},
        TrustRow{"BrokenPEM", "127.0.0.1", "127.0.0.1", PEM::brokenBody, Served::byPrivateCA,
                 PEM::privateCA, false},
        TrustRow{"PEMThatIsNoCertificate", "::1", "::1", PEM::notACertificate, Served::byPrivateCA,
                 PEM::privateCA, false},
        // 127.0.0.2 is this machine but not a loopback name: the grant's certificate is
        // ignored and only the system's roots count.
        TrustRow{"OtherHostWithPEMGoesByTheSystemRoots", "127.0.0.2", "127.0.0.2", PEM::privateCA,
                 Served::byPrivateCA, std::nullopt, false},
        TrustRow{"OtherHostWithPEMWhenTheSystemTrustsTheCA", "127.0.0.2", "127.0.0.2",
                 PEM::privateCA, Served::byPrivateCA, PEM::privateCA, true},
        TrustRow{"OtherHostWithBrokenPEMWhenTheSystemTrustsTheCA", "127.0.0.2", "127.0.0.2",
                 PEM::brokenBody, Served::byPrivateCA, PEM::privateCA, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

class QtFrontTest : public ::testing::Test {
  protected:
    QtJobRunner runner;
};

// A broken PEM on a loopback URL must fail offer, heartbeat and watch before any TCP connection is
// made; end still succeeds. Because the listener never answers, any connection attempt would show
// up in accepted() or push the run past a second.
TEST_F(QtFrontTest, ABrokenPEMFailsEveryLoopbackRequestWithoutConnecting) {
    SilentListener listener;
    const auto front = makeFront(baseURL("127.0.0.1", listener.port()), pemText(PEM::brokenBody));
    const auto started = Clock::now();
    std::vector<nlohmann::json> events;
    for (auto outcome :
         {runner.finish(offerOnly(front.get(), "v=0")), runner.finish(front->heartbeat(true)),
          runner.finish(watchInto(front.get(), &events))}) {
        ASSERT_TRUE(outcome.errorAs<HttpTransportError>());
        EXPECT_EQ(outcome.errorAs<HttpTransportError>()->kind(), Kind::secureConnectionFailed);
    }
    // end reports success even though its request could not be sent.
    EXPECT_TRUE(runner.finish(front->end(true)).value);
    EXPECT_LT(Clock::now() - started, 1s);
    // Gives the listener thread time to count a late accept before the check.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(listener.accepted(), 0);
}

// The client insists on TLS 1.2 or later, so a server limited to TLS 1.1 fails the handshake, and
// nothing reaches the handler.
TEST_F(QtFrontTest, AServerOfferingOnlyTLS11IsRefused) {
    LocalHttpsServer server("127.0.0.1", TestCertificates::get().server,
                            LocalHttpsServer::TLSVersions::onlyTLS11);
    const auto front = makeFront(baseURL("127.0.0.1", server.port()), pemText(PEM::privateCA));
    const auto outcome = runner.finish(front->heartbeat(true));
    ASSERT_TRUE(outcome.errorAs<HttpTransportError>());
    EXPECT_EQ(outcome.errorAs<HttpTransportError>()->kind(), Kind::secureConnectionFailed);
    EXPECT_TRUE(server.requests().empty());
}

// Inspects the configuration that QtVoiceTrust builds, without opening a connection. For the
// grant's own origin, the only CA is the grant's certificate, with TLS 1.2 or later and peer
// verification.
TEST_F(QtFrontTest, TheTrustRuleGivesOnlyTheGrantsCertificateAsCA) {
    VoiceGrant grant = makeGrant("https://localhost:8443");
    grant.caPEM = TestCertificates::get().caPEM;
    const QtVoiceTrust trust{VoiceTrust(grant)};
    const auto pinned = trust.configurationFor(QUrl("https://localhost:8443/x"));
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->caCertificates(),
              QSslCertificate::fromData(QByteArray::fromStdString(grant.caPEM.value())));
    EXPECT_EQ(pinned->protocol(), QSsl::TlsV1_2OrLater);
    EXPECT_EQ(pinned->peerVerifyMode(), QSslSocket::VerifyPeer);

    // Another port of the same host goes by the system's roots.
    const auto standard = trust.configurationFor(QUrl("https://localhost:9443/x"));
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->caCertificates(),
              QSslConfiguration::defaultConfiguration().caCertificates());
    EXPECT_EQ(standard->protocol(), QSsl::TlsV1_2OrLater);
}

// --- The client's own rules ------------------------------------------------------------------

async::Task<std::string> readWhole(HttpClient* client, HttpRequest request) {
    // open returns once the headers arrive. The body is then pulled chunk by chunk until read
    // yields nullopt, so the whole-body limit that send applies does not apply here.
    HttpStreamResponse response = co_await client->open(std::move(request));
    std::string body;
    for (;;) {
        const std::optional<std::string> chunk = co_await response.body->read();
        if (!chunk) {
            break;
        }
        body += *chunk;
    }
    co_return body;
}

// Only the URL and timeout are set; the method and headers are whatever HttpRequest defaults to.
HttpRequest getRequest(const std::string& url, std::chrono::milliseconds timeout) {
    HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    return request;
}

// The listener accepts TCP but never answers the TLS handshake, so only the request's 600ms
// timeout can end it. The 500–1500ms window bounds the timing on both sides.
TEST_F(QtFrontTest, ARequestTimesOutAfterItsOwnIdleTimeout) {
    SilentListener listener;
    VoiceGrant grant = makeGrant(baseURL("127.0.0.1", listener.port()));
    grant.caPEM = TestCertificates::get().caPEM;
    QtHttpClient client{VoiceTrust(grant)};
    const auto started = Clock::now();
    const auto outcome =
        runner.finish(client.send(getRequest(baseURL("127.0.0.1", listener.port()), 600ms)));
    const auto took = Clock::now() - started;
    ASSERT_TRUE(outcome.errorAs<HttpTransportError>());
    EXPECT_EQ(outcome.errorAs<HttpTransportError>()->kind(), Kind::timedOut);
    EXPECT_GT(took, 500ms);
    EXPECT_LT(took, 1500ms);
}

// A ping every 150ms keeps the connection busy well within the 600ms idle timeout, yet ten pings
// take about 1.5s, more than twice the timeout. The request must still finish with all ten pings.
TEST_F(QtFrontTest, TheTimeoutLimitsIdleTimeNotTheWholeTransfer) {
    LocalHttpsServer server("127.0.0.1", TestCertificates::get().server);
    const LocalHttpsServer* serving = &server;
    server.respond([serving](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "text/event-stream", [serving](std::size_t, httplib::DataSink& sink) {
                // Stops early on shutdown so the server's destructor is not held up.
                for (int i = 0; i < 10 && !serving->stopping(); ++i) {
                    std::this_thread::sleep_for(150ms);
                    if (!sink.write(": ping\n", 7)) {
                        return false;
                    }
                }
                sink.done();
                return true;
            });
    });
    VoiceGrant grant = makeGrant(baseURL("127.0.0.1", server.port()));
    grant.caPEM = TestCertificates::get().caPEM;
    QtHttpClient client{VoiceTrust(grant)};
    const auto started = Clock::now();
    const auto outcome =
        runner.finish(readWhole(&client, getRequest(baseURL("127.0.0.1", server.port()), 600ms)));
    std::string pings;
    for (int i = 0; i < 10; ++i) {
        pings += ": ping\n";
    }
    EXPECT_EQ(outcome.value, pings);
    // Ten sleeps of 150ms give 1500ms; the 1400ms bound leaves slack while still being well over
    // the 600ms timeout.
    EXPECT_GT(Clock::now() - started, 1400ms);
}

// Each case sends exactly size bytes, either with a declared length through set_content or chunked
// without one. send must accept exactly kMaxBodyBytes, reject one byte more either way, and also
// reject eight times the limit when it is chunked.
TEST_F(QtFrontTest, AWholeBodyIsBoundedWhetherItsLengthIsDeclaredOrNot) {
    LocalHttpsServer server("127.0.0.1", TestCertificates::get().server);
    struct Body {
        std::size_t size;
        bool declared;
        bool accepted;
    };
    const std::size_t limit = HttpClient::kMaxBodyBytes;
    for (const Body& body :
         {Body{limit, true, true}, Body{limit, false, true}, Body{limit + 1, true, false},
          Body{limit + 1, false, false}, Body{8 * limit, false, false}}) {
        // respond replaces the previous responder, so each pass serves only its own body. body is
        // captured by value because the lambda runs later on a server thread.
        server.respond([body](const httplib::Request&, httplib::Response& response) {
            if (body.declared) {
                response.set_content(std::string(body.size, 'a'), "text/plain");
                return;
            }
            response.set_chunked_content_provider(
                "text/plain", [body](std::size_t, httplib::DataSink& sink) {
                    const std::string chunk(64 * 1024, 'a');
                    // The body goes out in 64 KiB pieces, with the last piece trimmed to what
                    // remains, so the byte count is exact. For limit + 1, that last piece is
                    // whatever is left after the full pieces.
                    for (std::size_t sent = 0; sent < body.size; sent += chunk.size()) {
                        const std::size_t part = std::min(chunk.size(), body.size - sent);
                        if (!sink.write(chunk.data(), part)) {
                            return false;
                        }
                    }
                    sink.done();
                    return true;
                });
        });
        VoiceGrant grant = makeGrant(baseURL("127.0.0.1", server.port()));
        grant.caPEM = TestCertificates::get().caPEM;
        QtHttpClient client{VoiceTrust(grant)};
        const auto outcome =
            runner.finish(client.send(getRequest(baseURL("127.0.0.1", server.port()), 10s)));
        if (body.accepted) {
            ASSERT_TRUE(outcome.value) << body.size << " " << body.declared;
            // An accepted body arrives whole, byte for byte.
            EXPECT_EQ(outcome.value->body.size(), body.size);
        } else {
            ASSERT_TRUE(outcome.errorAs<HttpTransportError>()) << body.size << " " << body.declared;
            EXPECT_EQ(outcome.errorAs<HttpTransportError>()->kind(), Kind::responseTooLarge);
        }
    }
    // A streamed body is its reader's to bound.
    server.respond([](const httplib::Request&, httplib::Response& response) {
        // Twice the limit, with a declared length, must still be read in full through open and
        // read.
        response.set_content(std::string(2 * limit, 'a'), "text/plain");
    });
    VoiceGrant grant = makeGrant(baseURL("127.0.0.1", server.port()));
    grant.caPEM = TestCertificates::get().caPEM;
    QtHttpClient client{VoiceTrust(grant)};
    const auto streamed =
        runner.finish(readWhole(&client, getRequest(baseURL("127.0.0.1", server.port()), 10s)));
    ASSERT_TRUE(streamed.value);
    EXPECT_EQ(streamed.value->size(), 2 * limit);
}

// Over 400 KiB of empty certificate blocks, tabs and CRLFs come before the real CA. The front must
// still find the one real certificate and reach the server on each of three heartbeats.
TEST_F(QtFrontTest, APEMFullOfMarkersAndSpaceStillAnchorsTheService) {
    LocalHttpsServer server("127.0.0.1", TestCertificates::get().server);
    // As long as a launch line allows, the certificate's own lines among the padding.
    std::string padded;
    while (padded.size() < 400 * 1024) {
        padded += "-----BEGIN CERTIFICATE-----\n \t-----END CERTIFICATE-----\r\n";
    }
    padded += TestCertificates::get().caPEM;
    const auto front = makeFront(baseURL("127.0.0.1", server.port()), padded);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(runner.finish(front->heartbeat(true)).value);
    }
    // Each of the three heartbeats reaches the server, so the padded PEM works every time, not
    // just once.
    EXPECT_EQ(server.requests().size(), 3u);
}

// --- The front over HTTPS ----------------------------------------------------------------------

class QtFrontServiceTest : public QtFrontTest {
  protected:
    // Members are initialised in declaration order, so the server is listening and has its port
    // before the front is built. They are destroyed in reverse, so the front goes first.
    LocalHttpsServer server{"127.0.0.1", TestCertificates::get().server};
    std::unique_ptr<VoiceFront> front =
        makeFront(baseURL("127.0.0.1", server.port()), pemText(PEM::privateCA), true);
};

// Runs offer, heartbeat, watch and end once each, in that order, then checks the method, target,
// headers and body of each recorded request.
TEST_F(QtFrontServiceTest, EveryEndpointSendsItsMethodPathHeadersAndBody) {
    const LocalHttpsServer* stream = &server;
    // The responder chooses by path. The realtime endpoint returns an SDP answer with the turns
    // header, and events sends one event and ends. Anything else returns JSON with a Set-Cookie
    // that the client must not send back.
    server.respond([stream](const httplib::Request& request, httplib::Response& response) {
        if (request.path.ends_with("/realtime")) {
            response.set_header("X-Orvane-Voice-Turns", "1");
            response.set_content("v=0 answer\r\n", "application/sdp");
        } else if (request.path.ends_with("/events")) {
            serveStream(response, {"data: {\"sequence\": 4}\n\n"}, stream);
        } else {
            response.set_header("Set-Cookie", "sid=remembered; Path=/");
            response.set_content("{}", "application/json");
        }
    });
    const auto offered = runner.finish(front->offer("v=0 offer\r\n"));
    EXPECT_EQ(offered.value, "v=0 answer\r\n");
    EXPECT_TRUE(runner.finish(front->heartbeat(false)).value);
    std::vector<nlohmann::json> events;
    EXPECT_TRUE(runner.finish(watchInto(front.get(), &events)).value);
    // The single event with sequence 4 is delivered, and that value reappears in end's body.
    EXPECT_EQ(events.size(), 1u);
    EXPECT_TRUE(runner.finish(front->end(true)).value);

    const auto received = server.requests();
    ASSERT_EQ(received.size(), 4u);
    const std::string bearer = std::string("Bearer ") + kToken;

    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, sessionPath("realtime"));
    EXPECT_EQ(received[0].header("Authorization"), bearer);
    EXPECT_EQ(received[0].header("Content-Type"), "application/sdp");
    EXPECT_EQ(received[0].header("X-Orvane-Voice-Turns"), "1");
    EXPECT_EQ(received[0].body, "v=0 offer\r\n");

    EXPECT_EQ(received[1].method, "POST");
    EXPECT_EQ(received[1].target, sessionPath("heartbeat"));
    EXPECT_EQ(received[1].header("Authorization"), bearer);
    EXPECT_EQ(received[1].header("Content-Type"), "application/json");
    // The heartbeat reports last_client_sequence 0 because no event has been seen yet. end, sent
    // after the watch saw sequence 4, reports 4.
    EXPECT_EQ(nlohmann::json::parse(received[1].body),
              (nlohmann::json{{"last_client_sequence", 0}, {"visible", false}}));

    EXPECT_EQ(received[2].method, "GET");
    // after=0 carries the highest sequence seen so far into the watch request.
    EXPECT_EQ(received[2].target, sessionPath("events") + "?after=0");
    EXPECT_EQ(received[2].header("Authorization"), bearer);
    EXPECT_EQ(received[2].header("Accept"), "text/event-stream");
    EXPECT_TRUE(received[2].body.empty());

    EXPECT_EQ(received[3].method, "POST");
    EXPECT_EQ(received[3].target, sessionPath("end"));
    EXPECT_EQ(received[3].header("Authorization"), bearer);
    EXPECT_EQ(received[3].header("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(received[3].body),
              (nlohmann::json{{"reason", "user_ended"}, {"last_client_sequence", 4}}));

    // The token may appear only in the Authorization header, never in the target, the body or any
    // other header.
    for (const ReceivedRequest& request : received) {
        // The session keeps no cookies.
        EXPECT_EQ(request.header("Cookie"), "");
        EXPECT_EQ(request.target.find(kToken), std::string::npos);
        EXPECT_EQ(request.body.find(kToken), std::string::npos);
        for (const auto& [name, value] : request.headers) {
            if (name != "Authorization") {
                EXPECT_EQ(value.find(kToken), std::string::npos) << name;
            }
        }
    }
}

// Every status is returned to all three operations, giving 4 statuses × 3 requests = 12 recorded
// requests. None targets /moved, so the 302 was not followed. 401 and 403 map to unauthorized, and
// 302 and 500 map to invalidResponse.
TEST_F(QtFrontServiceTest, StatusesOutsideSuccessFailEveryOperationAndRedirectsAreNotFollowed) {
    const int port = server.port();
    for (const auto& [status, code] :
         std::vector<std::pair<int, Code>>{{401, Code::unauthorized},
                                           {403, Code::unauthorized},
                                           {302, Code::invalidResponse},
                                           {500, Code::invalidResponse}}) {
        // status is captured by value because the responder runs later on a server thread, after
        // the loop variable has moved on.
        server.respond(
            [status = status, port](const httplib::Request&, httplib::Response& response) {
                response.status = status;
                if (status == 302) {
                    response.set_header("Location",
                                        "https://127.0.0.1:" + std::to_string(port) + "/moved");
                }
                response.set_content("v=0", "application/sdp");
            });
        std::vector<nlohmann::json> events;
        for (auto outcome :
             {runner.finish(offerOnly(front.get(), "v=0")), runner.finish(front->heartbeat(true)),
              runner.finish(watchInto(front.get(), &events))}) {
            ASSERT_TRUE(outcome.errorAs<VoiceFrontError>()) << status;
            EXPECT_EQ(outcome.errorAs<VoiceFrontError>()->code(), code) << status;
        }
        // A failing watch delivers no event from the error response's body.
        EXPECT_TRUE(events.empty());
    }
    for (const ReceivedRequest& request : server.requests()) {
        EXPECT_NE(request.path, "/moved");
    }
    EXPECT_EQ(server.requests().size(), 12u);
}

// The answer carries the turns header, so its size, twice kMaxBodyBytes, is the only fault. offer
// must report responseTooLarge rather than invalidResponse.
TEST_F(QtFrontServiceTest, AnOfferAnsweredWithAnEndlessBodyFails) {
    server.respond([](const httplib::Request&, httplib::Response& response) {
        response.set_header("X-Orvane-Voice-Turns", "1");
        response.set_content(std::string(2 * HttpClient::kMaxBodyBytes, 'v'), "application/sdp");
    });
    const auto outcome = runner.finish(front->offer("v=0"));
    ASSERT_TRUE(outcome.errorAs<HttpTransportError>());
    EXPECT_EQ(outcome.errorAs<HttpTransportError>()->kind(), Kind::responseTooLarge);
}

// Only a non-empty, valid UTF-8 body with the turns header exactly "1" is accepted. An empty body,
// a 0xFF byte (never valid in UTF-8), a missing header and the value "true" each fail as
// invalidResponse.
TEST_F(QtFrontServiceTest, OfferAnswersMustBeNonEmptyUTF8WithTheTurnHeader) {
    struct Answer {
        const char* body;
        const char* turns;
        bool accepted;
    };
    for (const Answer& answer :
         {Answer{"v=0", "1", true}, Answer{"", "1", false}, Answer{"v=0\xff", "1", false},
          Answer{"v=0", nullptr, false}, Answer{"v=0", "true", false}}) {
        server.respond([answer](const httplib::Request&, httplib::Response& response) {
            if (answer.turns) {
                response.set_header("X-Orvane-Voice-Turns", answer.turns);
            }
            response.set_content(answer.body, "application/sdp");
        });
        const auto outcome = runner.finish(front->offer("v=0"));
        if (answer.accepted) {
            EXPECT_EQ(outcome.value, answer.body);
        } else {
            ASSERT_TRUE(outcome.errorAs<VoiceFrontError>()) << answer.body;
            EXPECT_EQ(outcome.errorAs<VoiceFrontError>()->code(), Code::invalidResponse);
        }
    }
}

// A 204 heartbeat has no body, and the test expects that to surface as a JSON parse error that
// leaves the token unchanged. A visible heartbeat receives a new token, which the next watch must
// send.
TEST_F(QtFrontServiceTest, ARotatedTokenReachesTheNextWatchAndA204HeartbeatChangesNothing) {
    const LocalHttpsServer* stream = &server;
    server.respond([stream](const httplib::Request& request, httplib::Response& response) {
        if (request.path.ends_with("/events")) {
            serveStream(response, {}, stream);
        } else if (request.body.find("\"visible\":true") != std::string::npos) {
            response.set_content(R"({"app_access_token":"rotated-2"})", "application/json");
        } else {
            response.status = 204;
        }
    });
    const auto noContent = runner.finish(front->heartbeat(false));
    EXPECT_TRUE(noContent.errorAs<nlohmann::json::parse_error>());
    EXPECT_EQ(front->token(), kToken);

    EXPECT_TRUE(runner.finish(front->heartbeat(true)).value);
    EXPECT_EQ(front->token(), "rotated-2");
    std::vector<nlohmann::json> events;
    EXPECT_TRUE(runner.finish(watchInto(front.get(), &events)).value);
    // The last recorded request is the watch, so the new token has replaced the old one for later
    // requests.
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer rotated-2");
}

TEST_F(QtFrontServiceTest, WatchReadsAStreamSentOneBytePerChunk) {
    std::string stream;
    // Sequences 3, 5, 4, 5, 6 use CRLF line ends and no space after "data:". 4 and the second 5
    // are not above the highest sequence already seen, so only 3, 5 and 6 are delivered.
    for (const int sequence : {3, 5, 4, 5, 6}) {
        stream += "event: update\r\ndata:{\"type\":\"t\",\"sequence\":" + std::to_string(sequence) +
                  "}\r\n\r\n";
    }
    // A comment ended by a lone CR, then an event for another session with sequence 9, ended by a
    // single newline. The expected 3, 5, 6 and the final sequence of 6 show it is not delivered.
    stream += ": done\rdata: {\"voice_session_id\":\"S_other\",\"sequence\":9}\n";
    const LocalHttpsServer* serving = &server;
    server.respond([serving, stream](const httplib::Request&, httplib::Response& response) {
        serveStream(response, bytewise(stream), serving);
    });
    std::vector<nlohmann::json> events;
    EXPECT_TRUE(runner.finish(watchInto(front.get(), &events)).value);
    std::vector<int> sequences;
    for (const auto& event : events) {
        sequences.push_back(event["sequence"].get<int>());
    }
    EXPECT_THAT(sequences, ElementsAre(3, 5, 6));
    EXPECT_EQ(front->sequence(), 6);

    // The second watch starts after the highest sequence the first one reached.
    EXPECT_TRUE(runner.finish(watchInto(front.get(), &events)).value);
    EXPECT_EQ(server.requests().back().target, sessionPath("events") + "?after=6");
}

// One event is sent, then pings keep the stream open. Once the event has arrived the job is still
// running, so cancel must end it with cancelled within a second and drop the connection. The
// server sees that as a failed ping write.
TEST_F(QtFrontServiceTest, CancellingTheWatchJobClosesItsConnection) {
    auto clientLeft = std::make_shared<std::atomic<bool>>(false);
    const LocalHttpsServer* serving = &server;
    server.respond([serving, clientLeft](const httplib::Request&, httplib::Response& response) {
        serveStream(response, {"data: {\"sequence\": 1}\n"}, serving, true, clientLeft);
    });
    std::vector<nlohmann::json> events;
    const auto running = runner.start(watchInto(front.get(), &events));
    // Waiting for the first event ensures the stream is open and being read before the cancel.
    ASSERT_TRUE(runUntil([&] { return events.size() == 1; }, 5s));
    EXPECT_FALSE(running.outcome->done);

    running.job.cancel();
    ASSERT_TRUE(QtJobRunner::wait(running, 1s));
    EXPECT_EQ(running.outcome->errorAs<HttpTransportError>()->kind(), Kind::cancelled);
    EXPECT_TRUE(runUntil([&] { return clientLeft->load(); }, 3s));
}

// While a watch is open, end must return, make the watch fail with sessionEnded, and close the
// watch's connection. Only the watch's own request is expected on the server, so end(false) sends
// none of its own.
TEST_F(QtFrontServiceTest, EndCutsAnOpenWatchShort) {
    auto clientLeft = std::make_shared<std::atomic<bool>>(false);
    const LocalHttpsServer* serving = &server;
    server.respond(
        [serving, clientLeft](const httplib::Request& request, httplib::Response& response) {
            if (request.path.ends_with("/events")) {
                serveStream(response, {"data: {\"sequence\": 1}\n"}, serving, true, clientLeft);
            }
        });
    std::vector<nlohmann::json> events;
    const auto watching = runner.start(watchInto(front.get(), &events));
    ASSERT_TRUE(runUntil([&] { return events.size() == 1; }, 5s));

    EXPECT_TRUE(runner.finish(front->end(false)).value);
    ASSERT_TRUE(QtJobRunner::wait(watching, 1s));
    EXPECT_EQ(watching.outcome->errorAs<HttpTransportError>()->kind(), Kind::sessionEnded);
    EXPECT_TRUE(runUntil([&] { return clientLeft->load(); }, 3s));
    // The single recorded request is the watch.
    EXPECT_EQ(server.requests().size(), 1u);
}

// The listener never finishes a handshake, so end must give up after about three seconds, from a
// single connection. After that, each operation fails at once with sessionEnded and opens no new
// connection, while end itself still succeeds.
TEST_F(QtFrontTest, EndAgainstAnUnreachableServiceReturnsWithinThreeSecondsAndEndsTheSession) {
    SilentListener listener;
    const auto front = makeFront(baseURL("127.0.0.1", listener.port()), pemText(PEM::privateCA));
    const auto started = Clock::now();
    EXPECT_TRUE(runner.finish(front->end(true), 10s).value);
    const auto took = Clock::now() - started;
    EXPECT_GT(took, 2500ms);
    EXPECT_LT(took, 3500ms);
    const int connections = listener.accepted();
    // Exactly one connection attempt is expected while ending.
    EXPECT_EQ(connections, 1);

    const auto later = Clock::now();
    std::vector<nlohmann::json> events;
    for (auto outcome :
         {runner.finish(offerOnly(front.get(), "v=0")), runner.finish(front->heartbeat(true)),
          runner.finish(watchInto(front.get(), &events)), runner.finish(front->end(true))}) {
        if (outcome.value) {
            continue;  // end never fails
        }
        ASSERT_TRUE(outcome.errorAs<HttpTransportError>());
        EXPECT_EQ(outcome.errorAs<HttpTransportError>()->kind(), Kind::sessionEnded);
    }
    // Four operations in under 100ms shows none of them waited on the network.
    EXPECT_LT(Clock::now() - later, 100ms);
    std::this_thread::sleep_for(100ms);
    // No new connection was made after the session ended.
    EXPECT_EQ(listener.accepted(), connections);
}

// A refused connection fails quickly, so end returns well within a second rather than using its
// full wait, and the session still counts as ended.
TEST_F(QtFrontTest, EndAgainstAClosedPortReturnsAtOnce) {
    const auto front = makeFront(baseURL("127.0.0.1", closedLocalPort()), pemText(PEM::privateCA));
    const auto started = Clock::now();
    EXPECT_TRUE(runner.finish(front->end(true)).value);
    EXPECT_LT(Clock::now() - started, 1s);
    const auto outcome = runner.finish(front->heartbeat(true));
    EXPECT_EQ(outcome.errorAs<HttpTransportError>()->kind(), Kind::sessionEnded);
}

// A refused port is reported as connectionFailed, distinct from secureConnectionFailed and
// timedOut.
TEST_F(QtFrontTest, ARequestToAClosedPortFailsAsAConnectionFailure) {
    const auto front = makeFront(baseURL("127.0.0.1", closedLocalPort()), pemText(PEM::privateCA));
    const auto outcome = runner.finish(front->heartbeat(true));
    ASSERT_TRUE(outcome.errorAs<HttpTransportError>());
    EXPECT_EQ(outcome.errorAs<HttpTransportError>()->kind(), Kind::connectionFailed);
}

}  // namespace
}  // namespace voicedock::testing
