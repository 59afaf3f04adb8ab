/*
 * Tests VoiceFront against FakeHttpService on virtual time. It covers how requests are built, how
 * statuses and the turn header are judged, and what each endpoint sends and returns. It also
 * covers how heartbeats carry the last event sequence and rotate the token, how transport errors
 * and cancellation pass through, and how end notifies the service and shuts the session so later
 * requests fail at once. Most tests queue replies, run one call to completion with finish, and
 * inspect lastRequest().
 */
#include "front/FrontTestSupport.h"
#include "front/HttpTransportError.h"
#include "front/VoiceFrontError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace voicedock::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Code = VoiceFrontError::Code;
using Kind = HttpTransportError::Kind;

// Wraps header pairs so expected headers compare directly with a request's headers.
HttpHeaders headers(std::vector<HttpHeader> fields) {
    return HttpHeaders{std::move(fields)};
}

const std::string kBase = "https://127.0.0.1:8443/api";
// Each endpoint URL below is this prefix plus "/" and the action name.
const std::string kSessionPath = kBase + "/v1/voice/sessions/" + kSessionID;

// --- Requests ----------------------------------------------------------------------------------

struct URLCase {
    std::string base;
    std::optional<std::int64_t> sequence;
    std::string expected;
};

// A trailing slash on the base is dropped before "/v1/voice/sessions/<id>/<action>" is appended. A
// sequence, including 0 and negative values, becomes an "after" query parameter. For example, base
// path "/a/b" with 17 gives "/a/b/v1/voice/sessions/S_123-abc/heartbeat?after=17".
TEST(VoiceFrontRequestTest, AppendsEachComponentToTheBasePath) {
    const std::vector<URLCase> cases{
        {"https://voice.example.com", std::nullopt,
         "https://voice.example.com/v1/voice/sessions/S_123-abc/heartbeat"},
        {"https://voice.example.com/", std::nullopt,
         "https://voice.example.com/v1/voice/sessions/S_123-abc/heartbeat"},
        {"https://voice.example.com/api", std::nullopt,
         "https://voice.example.com/api/v1/voice/sessions/S_123-abc/heartbeat"},
        {"https://voice.example.com/api/", std::nullopt,
         "https://voice.example.com/api/v1/voice/sessions/S_123-abc/heartbeat"},
        {"https://127.0.0.1:8443/a/b", 17,
         "https://127.0.0.1:8443/a/b/v1/voice/sessions/S_123-abc/heartbeat?after=17"},
        {"https://[::1]:9000", 0,
         "https://[::1]:9000/v1/voice/sessions/S_123-abc/heartbeat?after=0"},
        {"https://localhost:443", -5,
         "https://localhost:443/v1/voice/sessions/S_123-abc/heartbeat?after=-5"},
    };
    for (const auto& [base, sequence, expected] : cases) {
        async::ManualScheduler scheduler;
        FakeHttpService service(scheduler);
        const VoiceFront front(makeGrant(base), service.client());
        EXPECT_EQ(front.request("heartbeat", sequence).url, expected) << base;
    }
}

// The plain request is a GET with a 60-second timeout, a Bearer Authorization header and nothing
// else, and an empty body. The endpoint tests below show each one changing the method and timeout
// and adding a Content-Type.
TEST(VoiceFrontRequestTest, IsAnAuthorisedGetWithASixtySecondTimeout) {
    async::ManualScheduler scheduler;
    FakeHttpService service(scheduler);
    const VoiceFront front(makeGrant(kBase), service.client());
    const HttpRequest request = front.request("events");
    EXPECT_EQ(request.method, HttpMethod::get);
    EXPECT_EQ(request.timeout, 60s);
    EXPECT_EQ(request.headers, headers({{"Authorization", std::string("Bearer ") + kToken}}));
    EXPECT_TRUE(request.body.empty());
}

// --- Judging responses -------------------------------------------------------------------------

struct StatusCase {
    int status;
    std::optional<Code> expected;
};

// Any 2xx passes. 401 and 403 give unauthorized. Every other status, including 0, 1xx, redirects
// and other 4xx and 5xx codes, gives invalidResponse.
TEST(VoiceFrontValidateTest, JudgesTheStatus) {
    async::ManualScheduler scheduler;
    FakeHttpService service(scheduler);
    const VoiceFront front(makeGrant(kBase, /*canonicalTurns=*/true), service.client());
    const std::vector<StatusCase> cases{
        {200, std::nullopt},          {201, std::nullopt},          {204, std::nullopt},
        {299, std::nullopt},          {0, Code::invalidResponse},   {101, Code::invalidResponse},
        {199, Code::invalidResponse}, {300, Code::invalidResponse}, {301, Code::invalidResponse},
        {302, Code::invalidResponse}, {304, Code::invalidResponse}, {307, Code::invalidResponse},
        {400, Code::invalidResponse}, {401, Code::unauthorized},    {403, Code::unauthorized},
        {404, Code::invalidResponse}, {407, Code::invalidResponse}, {500, Code::invalidResponse},
        {503, Code::invalidResponse},
    };
    for (const auto& [status, expected] : cases) {
        // Each status is judged both with no action and with "heartbeat". Neither is an offer, so
        // the turn header never comes into play despite canonical turns.
        for (const std::optional<std::string_view> action :
             {std::optional<std::string_view>(), std::optional<std::string_view>("heartbeat")}) {
            std::optional<Code> raised;
            try {
                front.validate(HttpResponseHead{status, {}}, action);
            } catch (const VoiceFrontError& error) {
                raised = error.code();
            }
            EXPECT_EQ(raised, expected) << status;
        }
    }
}

struct TurnHeaderCase {
    bool canonicalTurns;
    std::optional<std::string_view> action;
    HttpHeaders headers;
    bool accepted;
};

// The turn header is required only when the grant has canonical turns and the action is
// "realtime". Its name matches in any case, but its value must be exactly "1", so "true", " 1" and
// "0" fail. Without canonical turns, even "0" is accepted.
TEST(VoiceFrontValidateTest, AsksForTheTurnHeaderOnlyOnOffersWithCanonicalTurns) {
    const std::vector<TurnHeaderCase> cases{
        {true, "realtime", headers({{"X-Orvane-Voice-Turns", "1"}}), true},
        {true, "realtime", headers({{"x-orvane-voice-turns", "1"}}), true},
        {true, "realtime", headers({}), false},
        {true, "realtime", headers({{"X-Orvane-Voice-Turns", "true"}}), false},
        {true, "realtime", headers({{"X-Orvane-Voice-Turns", " 1"}}), false},
        {true, "realtime", headers({{"X-Orvane-Voice-Turns", "0"}}), false},
        {true, "heartbeat", headers({}), true},
        {true, std::nullopt, headers({}), true},
        {false, "realtime", headers({}), true},
        {false, "realtime", headers({{"X-Orvane-Voice-Turns", "0"}}), true},
    };
    for (const auto& [turns, action, fields, accepted] : cases) {
        async::ManualScheduler scheduler;
        FakeHttpService service(scheduler);
        const VoiceFront front(makeGrant(kBase, turns), service.client());
        bool passed = true;
        try {
            front.validate(HttpResponseHead{200, fields}, action);
        } catch (const VoiceFrontError& error) {
            EXPECT_EQ(error.code(), Code::invalidResponse);
            passed = false;
        }
        EXPECT_EQ(passed, accepted) << turns << " " << action.value_or("(none)");
    }
}

// --- Endpoints ---------------------------------------------------------------------------------

class VoiceFrontTest : public FrontTest {
  protected:
    void SetUp() override { makeFront(makeGrant(kBase)); }

    // The most recent request the service recorded; tests call this only after making one.
    const HttpRequest& lastRequest() const { return service.requests().back(); }
};

// The answer SDP, including its non-ASCII session name, comes back byte for byte. The offer is a
// 25-second POST to "/realtime" whose body is the SDP, sent as application/sdp.
TEST_F(VoiceFrontTest, OfferPostsTheSDPAndReturnsTheAnswerUnchanged) {
    service.enqueue(FakeReply{.body = "v=0\r\no=- 2 2 IN IP4 127.0.0.1\r\ns=Ünïcode\r\n"});
    const auto answer = finish(front->offer("v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\n"));
    EXPECT_EQ(answer.value, "v=0\r\no=- 2 2 IN IP4 127.0.0.1\r\ns=Ünïcode\r\n");

    const HttpRequest& sent = lastRequest();
    EXPECT_EQ(sent.method, HttpMethod::post);
    EXPECT_EQ(sent.url, kSessionPath + "/realtime");
    EXPECT_EQ(sent.timeout, 25s);
    EXPECT_EQ(sent.body, "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\n");
    EXPECT_EQ(sent.headers, headers({{"Authorization", std::string("Bearer ") + kToken},
                                     {"Content-Type", "application/sdp"}}));
}

// With canonical turns, the offer also sends the turn header with "1". An answer lacking it, or
// carrying "true", fails with invalidResponse despite status 200.
TEST_F(VoiceFrontTest, OfferWithCanonicalTurnsSendsAndRequiresTheTurnHeader) {
    makeFront(makeGrant(kBase, /*canonicalTurns=*/true));
    service.enqueue(FakeReply{.headers = headers({{"x-orvane-voice-turns", "1"}}), .body = "v=0"});
    EXPECT_EQ(finish(front->offer("o")).value, "v=0");
    EXPECT_EQ(lastRequest().headers, headers({{"Authorization", std::string("Bearer ") + kToken},
                                              {"Content-Type", "application/sdp"},
                                              {"X-Orvane-Voice-Turns", "1"}}));

    service.enqueue(FakeReply{.body = "v=0"});
    EXPECT_EQ(finish(front->offer("o")).errorAs<VoiceFrontError>()->code(), Code::invalidResponse);
    service.enqueue(
        FakeReply{.headers = headers({{"X-Orvane-Voice-Turns", "true"}}), .body = "v=0"});
    EXPECT_EQ(finish(front->offer("o")).errorAs<VoiceFrontError>()->code(), Code::invalidResponse);
}

// Each body is either empty or not valid UTF-8, and each must fail with invalidResponse.
TEST_F(VoiceFrontTest, OfferAnswerMustBeNonEmptyUTF8) {
    for (const std::string& body :
         {std::string(), std::string("v=0\xff\xfe"), std::string("\xc3\x28"),
          std::string("\xed\xa0\x80"), std::string("\xc0\xaf")}) {
        service.enqueue(FakeReply{.body = body});
        const auto outcome = finish(front->offer("o"));
        ASSERT_TRUE(outcome.errorAs<VoiceFrontError>()) << body;
        EXPECT_EQ(outcome.errorAs<VoiceFrontError>()->code(), Code::invalidResponse);
    }
}

// The sequence is 0 because no events have been watched yet. Each heartbeat is a 25-second POST to
// "/heartbeat".
TEST_F(VoiceFrontTest, HeartbeatPostsSequenceAndVisibility) {
    for (const bool visible : {true, false}) {
        EXPECT_TRUE(finish(front->heartbeat(visible)).value);
        const HttpRequest& sent = lastRequest();
        EXPECT_EQ(sent.method, HttpMethod::post);
        EXPECT_EQ(sent.url, kSessionPath + "/heartbeat");
        EXPECT_EQ(sent.timeout, 25s);
        EXPECT_EQ(sent.headers, headers({{"Authorization", std::string("Bearer ") + kToken},
                                         {"Content-Type", "application/json"}}));
        EXPECT_EQ(nlohmann::json::parse(sent.body),
                  (nlohmann::json{{"last_client_sequence", 0}, {"visible", visible}}));
        // Compact JSON.
        EXPECT_EQ(sent.body.find(' '), std::string::npos);
    }
}

// The watch stream carries events 41 then 42, and the front keeps the latest, so both heartbeat
// and end report 42. The fake stream simply ends after its chunks, so watch finishes without
// error.
TEST_F(VoiceFrontTest, HeartbeatAndEndReportTheLatestAcceptedSequence) {
    service.enqueue(
        FakeReply{.chunks = {"data: {\"sequence\": 41}\n", "data: {\"sequence\": 42}\n"}});
    ASSERT_TRUE(finish(front->watch([](const nlohmann::json&) {})).value);
    EXPECT_EQ(front->sequence(), 42);

    ASSERT_TRUE(finish(front->heartbeat(true)).value);
    EXPECT_EQ(nlohmann::json::parse(lastRequest().body)["last_client_sequence"], 42);
    ASSERT_TRUE(finish(front->end(true)).value);
    EXPECT_EQ(nlohmann::json::parse(lastRequest().body)["last_client_sequence"], 42);
}

// A heartbeat answer's app_access_token replaces the token, and other fields are ignored. The
// empty-chunk reply ends the watch at once. The offer gets the fake's default "{}" answer, which
// passes without canonical turns.
TEST_F(VoiceFrontTest, HeartbeatAdoptsANewTokenForEveryLaterRequest) {
    service.enqueue(FakeReply{.body = R"({"app_access_token":"rotated-1","other":true})"});
    ASSERT_TRUE(finish(front->heartbeat(true)).value);
    EXPECT_EQ(front->token(), "rotated-1");

    service.enqueue(FakeReply{.chunks = {}});
    ASSERT_TRUE(finish(front->watch([](const nlohmann::json&) {})).value);
    EXPECT_EQ(*lastRequest().headers.find("Authorization"), "Bearer rotated-1");
    ASSERT_TRUE(finish(front->offer("o")).value);
    EXPECT_EQ(*lastRequest().headers.find("Authorization"), "Bearer rotated-1");
}

TEST_F(VoiceFrontTest, HeartbeatKeepsTheTokenUnlessTheAnswerCarriesAUsableOne) {
    // The token is kept in all these cases: the field is missing, empty, not a string or null; it
    // is nested; the answer is not an object; or the value holds CR LF or the U+2028 line
    // separator.
    for (const char* answer : {R"({})", R"({"app_access_token":""})", R"({"app_access_token":7})",
                               R"({"app_access_token":null})", R"(["app_access_token","x"])",
                               R"("rotated")", R"({"payload":{"app_access_token":"x"}})",
                               // Would split the header line it goes into.
                               "{\"app_access_token\":\"a\\r\\nX-Injected: 1\"}",
                               "{\"app_access_token\":\"a\\u2028b\"}"}) {
        service.enqueue(FakeReply{.body = answer});
        EXPECT_TRUE(finish(front->heartbeat(false)).value) << answer;
        EXPECT_EQ(front->token(), kToken) << answer;
    }
}

TEST_F(VoiceFrontTest, HeartbeatWhoseAnswerIsNotJSONFailsWithTheReadersError) {
    // A 204 with an empty body, plain text and truncated JSON all fail with the JSON parser's own
    // parse_error rather than a VoiceFrontError, and the token stays unchanged.
    for (const FakeReply& reply :
         {FakeReply{.status = 204}, FakeReply{.body = "ok"}, FakeReply{.body = "{\"a\":"}}) {
        service.enqueue(reply);
        const auto outcome = finish(front->heartbeat(true));
        EXPECT_TRUE(outcome.errorAs<nlohmann::json::parse_error>()) << reply.status;
        EXPECT_EQ(front->token(), kToken);
    }
}

// A 201 is accepted, and the raw body is returned without parsing. The caller's timeout and a
// compact JSON body are used.
TEST_F(VoiceFrontTest, PostJSONReturnsTheBodyOfAnAcceptedResponse) {
    service.enqueue(FakeReply{.status = 201, .body = "raw bytes"});
    const auto outcome = finish(front->postJSON("custom", nlohmann::json{{"a", 1}}, 7s));
    EXPECT_EQ(outcome.value, "raw bytes");
    EXPECT_EQ(lastRequest().url, kSessionPath + "/custom");
    EXPECT_EQ(lastRequest().timeout, 7s);
    EXPECT_EQ(lastRequest().body, R"({"a":1})");
}

// Every operation that judges a status, with the statuses that fail it.
struct Operation {
    const char* name;
    std::function<async::Task<void>(VoiceFront&)> run;
};

// Discards the SDP answer so that offer fits the Task<void> signature shared by the Operation
// table.
async::Task<void> offerOnly(VoiceFront* front) {
    static_cast<void>(co_await front->offer("o"));
}

// The three operations that judge a status. end is not among them, because it ignores every
// failure of its notice.
std::vector<Operation> judgedOperations() {
    return {
        {"offer", [](VoiceFront& front) { return offerOnly(&front); }},
        {"heartbeat", [](VoiceFront& front) { return front.heartbeat(true); }},
        {"watch", [](VoiceFront& front) { return front.watch([](const nlohmann::json&) {}); }},
    };
}

// The 302 carries a Location header, so following it would show up as a second request. Each call
// must add exactly one recorded request.
TEST_F(VoiceFrontTest, StatusesOutsideSuccessFailEveryOperation) {
    const std::vector<StatusCase> statuses{{401, Code::unauthorized},
                                           {403, Code::unauthorized},
                                           {302, Code::invalidResponse},
                                           {500, Code::invalidResponse}};
    for (const Operation& operation : judgedOperations()) {
        for (const auto& [status, code] : statuses) {
            FakeReply reply{.status = status, .body = "v=0"};
            if (status == 302) {
                reply.headers = headers({{"Location", kBase + "/elsewhere"}});
            }
            service.enqueue(reply);
            const std::size_t before = service.requests().size();
            const auto outcome = finish(operation.run(*front));
            ASSERT_TRUE(outcome.errorAs<VoiceFrontError>()) << operation.name << " " << status;
            EXPECT_EQ(outcome.errorAs<VoiceFrontError>()->code(), code)
                << operation.name << " " << status;
            // Nothing retried, nothing followed.
            EXPECT_EQ(service.requests().size(), before + 1);
        }
    }
}

// Connection, timeout and TLS failures surface as HttpTransportError with the same kind, not
// turned into VoiceFrontError.
TEST_F(VoiceFrontTest, TransportErrorsReachTheCallerUnchanged) {
    for (const Operation& operation : judgedOperations()) {
        for (const Kind kind :
             {Kind::connectionFailed, Kind::timedOut, Kind::secureConnectionFailed}) {
            service.enqueue(FakeReply{.failure = kind});
            const auto outcome = finish(operation.run(*front));
            ASSERT_TRUE(outcome.errorAs<HttpTransportError>()) << operation.name;
            EXPECT_EQ(outcome.errorAs<HttpTransportError>()->kind(), kind) << operation.name;
        }
    }
}

// The unreachable offer hangs. Cancelling it after 1 virtual second, well before its 25-second
// timeout, settles it with cancelled without advancing time further.
TEST_F(VoiceFrontTest, CancellingTheJobCancelsTheRequestAtOnce) {
    service.enqueue(FakeReply{.unreachable = true});
    JobOutcome<std::string> outcome;
    const async::Job job = start(front->offer("o"), &outcome);
    scheduler.runUntilIdle();
    scheduler.advance(1s);
    EXPECT_FALSE(outcome.done);
    job.cancel();
    scheduler.runUntilIdle();
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(outcome.errorAs<HttpTransportError>()->kind(), Kind::cancelled);
}

// --- Ending ------------------------------------------------------------------------------------

TEST_F(VoiceFrontTest, EndNotifiesTheServiceThenShutsTheSessionDown) {
    // end(true) posts once to "/end" with a 3-second timeout, reason "user_ended" and the current
    // sequence, then shuts the service session down.
    ASSERT_TRUE(finish(front->end(true)).value);
    ASSERT_EQ(service.requests().size(), 1u);
    const HttpRequest& sent = lastRequest();
    EXPECT_EQ(sent.method, HttpMethod::post);
    EXPECT_EQ(sent.url, kSessionPath + "/end");
    EXPECT_EQ(sent.timeout, 3s);
    EXPECT_EQ(sent.headers, headers({{"Authorization", std::string("Bearer ") + kToken},
                                     {"Content-Type", "application/json"}}));
    EXPECT_EQ(nlohmann::json::parse(sent.body),
              (nlohmann::json{{"reason", "user_ended"}, {"last_client_sequence", 0}}));
    EXPECT_TRUE(service.shutDown());
}

TEST_F(VoiceFrontTest, EndWithoutNotificationMakesNoRequest) {
    ASSERT_TRUE(finish(front->end(false)).value);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(service.shutDown());
}

// Each reply gets its own scheduler, service and front. end shuts the session down, which would
// make later cases fail before reaching their queued reply.
TEST_F(VoiceFrontTest, EndIgnoresEveryFailureOfTheNotice) {
    for (const FakeReply& reply :
         {FakeReply{.status = 500}, FakeReply{.status = 401}, FakeReply{.status = 302},
          FakeReply{.failure = Kind::connectionFailed}}) {
        async::ManualScheduler localScheduler;
        FakeHttpService localService(localScheduler);
        localService.enqueue(reply);
        VoiceFront localFront(makeGrant(kBase), localService.client());
        JobOutcome<void> outcome;
        async::spawn(localScheduler, recordOutcome(localFront.end(true), &outcome));
        localScheduler.runUntilIdle();
        EXPECT_TRUE(outcome.value);
        EXPECT_TRUE(localService.shutDown());
    }
}

// The notice gives up at its 3-second limit: at 2999 ms end is still pending, and at 3000 ms it
// finishes successfully with the session shut down.
TEST_F(VoiceFrontTest, EndAgainstAnUnreachableServiceReturnsAfterThreeSeconds) {
    service.enqueue(FakeReply{.unreachable = true});
    JobOutcome<void> ended;
    start(front->end(true), &ended);
    scheduler.runUntilIdle();
    scheduler.advance(2999ms);
    EXPECT_FALSE(ended.done);
    scheduler.advance(1ms);
    ASSERT_TRUE(ended.done);
    EXPECT_TRUE(ended.value);
    EXPECT_TRUE(service.shutDown());
}

// Cancelling during the notice still completes end and shuts the session down. The heartbeat
// afterwards fails with sessionEnded.
TEST_F(VoiceFrontTest, EndCancelledDuringTheNoticeStillShutsTheSessionDown) {
    service.enqueue(FakeReply{.unreachable = true});
    JobOutcome<void> ended;
    const async::Job job = start(front->end(true), &ended);
    scheduler.runUntilIdle();
    scheduler.advance(1s);
    EXPECT_FALSE(ended.done);
    job.cancel();
    scheduler.runUntilIdle();
    ASSERT_TRUE(ended.done);
    EXPECT_TRUE(service.shutDown());
    const auto after = finish(front->heartbeat(true));
    ASSERT_TRUE(after.errorAs<HttpTransportError>());
    EXPECT_EQ(after.errorAs<HttpTransportError>()->kind(), Kind::sessionEnded);
}

// After end, take throws sessionEnded before recording anything, so the request list stays empty.
TEST_F(VoiceFrontTest, AfterEndEveryRequestFailsAtOnceWithoutReachingTheService) {
    ASSERT_TRUE(finish(front->end(false)).value);
    for (const Operation& operation : judgedOperations()) {
        const auto outcome = finish(operation.run(*front));
        ASSERT_TRUE(outcome.errorAs<HttpTransportError>()) << operation.name;
        EXPECT_EQ(outcome.errorAs<HttpTransportError>()->kind(), Kind::sessionEnded);
    }
    EXPECT_TRUE(service.requests().empty());
}

// The held-open stream delivers one event and then waits. end wakes that wait with sessionEnded,
// and watch ends with the same error.
TEST_F(VoiceFrontTest, EndCutsAnOpenWatchShort) {
    service.enqueue(FakeReply{.chunks = {"data: {\"sequence\": 1}\n"}, .holdOpen = true});
    std::vector<nlohmann::json> events;
    JobOutcome<void> watched;
    start(front->watch([&](const nlohmann::json& event) { events.push_back(event); }), &watched);
    scheduler.runUntilIdle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(watched.done);

    ASSERT_TRUE(finish(front->end(false)).value);
    ASSERT_TRUE(watched.done);
    EXPECT_EQ(watched.errorAs<HttpTransportError>()->kind(), Kind::sessionEnded);
}

// --- The token ---------------------------------------------------------------------------------

TEST_F(VoiceFrontTest, TheTokenTravelsOnlyInTheAuthorizationHeader) {
    // The grant has canonical turns, so the successful offer's reply must carry the turn header.
    makeFront(makeGrant(kBase, /*canonicalTurns=*/true));
    std::vector<std::string> errors;
    const auto note = [&errors](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& caught) {
            errors.emplace_back(caught.what());
        }
    };
    service.enqueue(FakeReply{.headers = headers({{"X-Orvane-Voice-Turns", "1"}}), .body = "v=0"});
    EXPECT_TRUE(finish(front->offer("v=0")).value);
    service.enqueue(FakeReply{.status = 401});
    note(finish(front->offer("v=0")).error);
    service.enqueue(FakeReply{.body = "{}"});
    EXPECT_TRUE(finish(front->heartbeat(true)).value);
    service.enqueue(FakeReply{.status = 500});
    note(finish(front->heartbeat(true)).error);
    service.enqueue(FakeReply{.failure = Kind::secureConnectionFailed});
    note(finish(front->heartbeat(true)).error);
    service.enqueue(FakeReply{.chunks = {"data: {}\n"}});
    EXPECT_TRUE(finish(front->watch([](const nlohmann::json&) {})).value);
    EXPECT_TRUE(finish(front->end(true)).value);
    note(finish(front->heartbeat(true)).error);

    // Seven requests reach the service: two offers, three heartbeats (the TLS failure is recorded
    // before it throws), one watch and the end notice. The heartbeat after end fails before being
    // recorded.
    ASSERT_EQ(service.requests().size(), 7u);
    // The token may appear only in Authorization, never in a URL, a body or any other header.
    for (const HttpRequest& request : service.requests()) {
        EXPECT_EQ(request.url.find(kToken), std::string::npos);
        EXPECT_EQ(request.body.find(kToken), std::string::npos);
        for (const HttpHeader& field : request.headers.fields) {
            if (field.name == "Authorization") {
                EXPECT_EQ(field.value, std::string("Bearer ") + kToken);
            } else {
                EXPECT_EQ(field.value.find(kToken), std::string::npos) << field.name;
            }
        }
    }
    // Four calls fail: the 401 offer, the 500 heartbeat, the TLS failure and the heartbeat after
    // end. None of their messages may contain the token.
    ASSERT_EQ(errors.size(), 4u);
    for (const std::string& message : errors) {
        EXPECT_EQ(message.find(kToken), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace voicedock::testing
