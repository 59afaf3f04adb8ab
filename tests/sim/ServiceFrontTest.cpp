/*
 * Exercises the simulator's HTTPS service within the test process. Each test starts a Simulator on
 * loopback from a scenario built here. It then talks to the simulator through httplib clients that
 * trust only the CA file written into a fresh temporary directory. The tests cover bearer-token
 * checks and routing by session, certificate trust, token rotation through heartbeats, the
 * server-sent event stream with resume by sequence and forced drops, and scripted faults. Actions
 * are injected directly with perform(), and what the service received is read back with
 * requestsTo().
 */
#include "sim/Simulator.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace voicedock::sim {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Every request path starts here; the session id must match frontScenario's.
constexpr const char* kSession = "/v1/voice/sessions/vs_front/";

Scenario frontScenario(std::vector<Fault> faults = {}) {
    Scenario scenario;
    scenario.sessionID = "vs_front";
    scenario.token = "front-token";
    scenario.faults = std::move(faults);
    return scenario;
}

// A simulator on loopback and a client of its own that trusts only the simulator's authority,
// as written to its file.
class ServiceFront : public ::testing::Test {
  protected:
    void start(Scenario scenario) {
        // mkdtemp replaces the X's in place, giving each test its own directory, which TearDown
        // removes.
        char pattern[] = "/tmp/voicedock-sim-test-XXXXXX";
        directory_ = ::mkdtemp(pattern);
        simulator_ = std::make_unique<Simulator>(
            SimulatorOptions{.scenario = std::move(scenario), .caFile = directory_ / "ca.pem"});
        std::string error;
        ASSERT_TRUE(simulator_->start(&error)) << error;
    }
    void TearDown() override {
        // The simulator is destroyed before the directory that holds its CA file is removed.
        simulator_.reset();
        std::filesystem::remove_all(directory_);
    }

    // Each call makes a new client that verifies the server against ca.pem alone.
    std::unique_ptr<httplib::SSLClient> client() const {
        auto made = std::make_unique<httplib::SSLClient>("127.0.0.1", simulator_->port());
        made->set_ca_cert_path((directory_ / "ca.pem").c_str());
        made->enable_server_certificate_verification(true);
        // A 10-second read limit makes a stalled response fail instead of hanging the test.
        made->set_read_timeout(10, 0);
        return made;
    }

    httplib::Result post(const std::string& endpoint,
                         const json& body,
                         const std::string& token = "front-token") const {
        return client()->Post((kSession + endpoint).c_str(), {{"Authorization", "Bearer " + token}},
                              body.dump(), "application/json");
    }

    // Reads the event stream until `enough` says so or the server ends it.
    std::string readEvents(int after, const std::function<bool(const std::string&)>& enough) {
        std::string text;
        client()->Get((std::string(kSession) + "events?after=" + std::to_string(after)).c_str(),
                      {{"Authorization", "Bearer front-token"}, {"Accept", "text/event-stream"}},
                      [&](const char* data, std::size_t length) {
                          text.append(data, length);
                          // Returning false from the content receiver aborts the transfer, so
                          // reading stops as soon as `enough` holds.
                          return !enough(text);
                      });
        return text;
    }

    std::filesystem::path directory_;
    std::unique_ptr<Simulator> simulator_;
};

TEST_F(ServiceFront, AnswersEachEndpointOnlyWithTheSessionsBearerToken) {
    start(frontScenario());
    struct Case {
        std::string path;
        std::string authorization;
        int status;
    };
    // The scheme word matches without regard to case ("bearer" passes), but the token must match
    // exactly: "front-token-2" is refused despite sharing the prefix. A missing header and the
    // Basic scheme are refused too.
    const Case cases[] = {
        {"heartbeat", "Bearer front-token", 200}, {"heartbeat", "bearer front-token", 200},
        {"heartbeat", "Bearer other-token", 401}, {"heartbeat", "", 401},
        {"heartbeat", "Basic front-token", 401},  {"end", "Bearer front-token", 200},
        {"end", "Bearer front-token-2", 401},     {"realtime", "Bearer wrong", 401},
    };
    for (const Case& c : cases) {
        httplib::Headers headers;
        if (!c.authorization.empty()) {
            headers.emplace("Authorization", c.authorization);
        }
        const auto result =
            client()->Post((kSession + c.path).c_str(), headers, "{}", "application/json");
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path << " with " << c.authorization;
    }
    const auto otherSession =
        client()->Post("/v1/voice/sessions/vs_other/heartbeat",
                       {{"Authorization", "Bearer front-token"}}, "{}", "application/json");
    ASSERT_TRUE(otherSession);
    // A valid token for the wrong session id still finds no such session.
    EXPECT_EQ(otherSession->status, 404);
    const auto offerAsJSON = post("realtime", json::object());
    ASSERT_TRUE(offerAsJSON);
    EXPECT_EQ(offerAsJSON->status, 415);
    // Six heartbeats are recorded: the five heartbeat rows, refused ones included, plus the
    // request to vs_other.
    EXPECT_EQ(simulator_->requestsTo(Endpoint::heartbeat).size(), 6u);
    EXPECT_EQ(simulator_->requestsTo(Endpoint::heartbeat)[0].token, "front-token");
}

TEST_F(ServiceFront, ATrustingClientNeedsTheAuthorityItWroteDown) {
    start(frontScenario());
    httplib::SSLClient stranger("127.0.0.1", simulator_->port());
    stranger.enable_server_certificate_verification(true);
    // An empty trust file makes the handshake fail, so Post returns no result.
    stranger.set_ca_cert_path("/dev/null");
    EXPECT_FALSE(
        stranger.Post((std::string(kSession) + "heartbeat").c_str(), "{}", "application/json"));
    const auto pinned = post("heartbeat", {{"last_client_sequence", 0}, {"visible", false}});
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->status, 200);
    EXPECT_EQ(simulator_->grant()["ca_pem"], simulator_->caPEM());
    EXPECT_EQ(simulator_->grant()["base_url"],
              "https://127.0.0.1:" + std::to_string(simulator_->port()));
}

TEST_F(ServiceFront, AHeartbeatRotatesTheTokenWhenAsked) {
    start(frontScenario());
    const auto plain = post("heartbeat", {{"last_client_sequence", 0}, {"visible", true}});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(json::parse(plain->body).contains("app_access_token"));

    simulator_->perform(Action{.kind = ActionKind::rotateToken});
    std::string rotated;
    // The rotation is polled for, up to 100 heartbeats, until one of them carries the new token.
    for (int attempt = 0; attempt < 100 && rotated.empty(); ++attempt) {
        const auto answer = post("heartbeat", {{"last_client_sequence", 0}, {"visible", true}});
        ASSERT_TRUE(answer);
        rotated = json::parse(answer->body).value("app_access_token", "");
    }
    ASSERT_FALSE(rotated.empty());
    EXPECT_NE(rotated, "front-token");
    EXPECT_EQ(simulator_->token(), rotated);
    const auto withNewToken = post("heartbeat", json::object(), rotated);
    ASSERT_TRUE(withNewToken);
    EXPECT_EQ(withNewToken->status, 200);
    // After rotation, the new token is handed out once and not repeated on later heartbeats.
    EXPECT_FALSE(json::parse(withNewToken->body).contains("app_access_token"));
}

TEST_F(ServiceFront, StreamsServerEventsAfterTheAskedSequenceAndEndsADroppedStream) {
    start(frontScenario());
    // These three events get sequences 1, 2 and 3; asking for those after 1 must return only 2 and
    // 3.
    for (const char* type : {"voice.user.transcript.partial", "voice.session.degraded",
                             "voice.session.reconnecting"}) {
        simulator_->perform(
            Action{.kind = ActionKind::serverEvent, .type = type, .event = {{"delta", "hi"}}});
    }
    const std::string stream = readEvents(1, [](const std::string& text) {
        return text.find("voice.session.reconnecting") != std::string::npos;
    });
    std::vector<json> events;
    for (std::size_t at = stream.find("data: "); at != std::string::npos;
         at = stream.find("data: ", at + 1)) {
        // Each event is parsed from just past the six-character "data: " prefix to the end of its
        // line.
        events.push_back(json::parse(stream.substr(at + 6, stream.find('\n', at) - at - 6)));
    }
    ASSERT_EQ(events.size(), 2u) << stream;
    EXPECT_EQ(events[0]["sequence"], 2);
    EXPECT_EQ(events[0]["type"], "voice.session.degraded");
    EXPECT_EQ(events[0]["voice_session_id"], "vs_front");
    EXPECT_EQ(events[0]["payload"]["voice_session_id"], "vs_front");
    EXPECT_EQ(events[1]["sequence"], 3);

    // An open stream ends when the scenario drops it; the client sees a normal end.
    std::thread dropper([this] {
        while (simulator_->requestsTo(Endpoint::events).size() < 2) {
            std::this_thread::yield();
        }
        simulator_->perform(Action{.kind = ActionKind::dropStreams});
    });
    const auto started = std::chrono::steady_clock::now();
    readEvents(3, [](const std::string&) { return false; });
    dropper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(ServiceFront, FaultsAnswerTheirStatusForTheirCountThenTheServiceRecovers) {
    // The heartbeat fault answers 503 twice. The end fault has status 0 and a 300 ms delay, so
    // that request is answered normally but late.
    start(frontScenario({{Endpoint::heartbeat, 503, 2, 0ms}, {Endpoint::end, 0, 1, 300ms}}));
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i) {
        const auto result = post("heartbeat", json::object());
        ASSERT_TRUE(result);
        statuses.push_back(result->status);
    }
    EXPECT_EQ(statuses, (std::vector<int>{503, 503, 200}));

    const auto started = std::chrono::steady_clock::now();
    const auto slow = post("end", {{"reason", "user_ended"}, {"last_client_sequence", 0}});
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    // nlohmann::json keeps object keys sorted, so the dumped body lists last_client_sequence
    // before reason.
    EXPECT_EQ(simulator_->requestsTo(Endpoint::end)[0].body,
              R"({"last_client_sequence":0,"reason":"user_ended"})");
}

}  // namespace
}  // namespace voicedock::sim
