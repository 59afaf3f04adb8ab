/*
 * Drives the front's watch of a session's event stream against a scripted fake service and checks
 * each rule the watch keeps. Each test queues FakeReply chunks on `service` and runs
 * `front->watch` with a callback that appends to `events`. It then reads back the recorded
 * request, the delivered events, the front's stored sequence and how many streams were cancelled.
 * The checks cover the request, parsing of data lines across any chunking and line ending, the
 * session filter running before the sequence filter, the one-mebibyte line limit, and how bad
 * statuses, cancellation and transport failures end a watch.
 */
#include "front/FrontTestSupport.h"
#include "front/HttpTransportError.h"
#include "front/VoiceFrontError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace voicedock::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Code = VoiceFrontError::Code;
using Kind = HttpTransportError::Kind;

// The base keeps its `/api` path, and the watch URL appends `/v1/voice/...` after it, as the first
// test checks.
const std::string kBase = "https://localhost:8443/api";

class WatchTest : public FrontTest {
  protected:
    // Each test starts from a new front, so its stored sequence begins at 0 and the first watch
    // asks for `after=0`.
    void SetUp() override { makeFront(makeGrant(kBase)); }

    // Watches a stream made of `chunks` to its end; gives what the watch ended with.
    JobOutcome<void> watch(std::vector<std::string> chunks) {
        // Queues exactly one reply for this watch to consume; `finish` gives the job's outcome
        // once it has ended.
        service.enqueue(FakeReply{.chunks = std::move(chunks)});
        return finish(
            front->watch([this](const nlohmann::json& event) { events.push_back(event); }));
    }

    // Lists each delivered event's `sequence` in delivery order, with null where the key is
    // absent, so unsequenced events keep their place in the comparisons.
    std::vector<nlohmann::json> sequences() const {
        std::vector<nlohmann::json> seen;
        for (const auto& event : events) {
            seen.push_back(event.contains("sequence") ? event["sequence"] : nullptr);
        }
        return seen;
    }

    std::vector<nlohmann::json> events;
};

// Frames one event as a single server-sent-events data line ending in LF; `dump()` writes compact
// JSON without line breaks, so the event stays on one line.
std::string data(const nlohmann::json& event) {
    return "data: " + event.dump() + "\n";
}

TEST_F(WatchTest, AsksForTheEventStreamAfterTheCurrentSequence) {
    ASSERT_TRUE(watch({}).value);
    const HttpRequest& sent = service.requests().back();
    EXPECT_EQ(sent.method, HttpMethod::get);
    // `after=0` is the new front's stored sequence; a later watch sends the highest sequence
    // delivered so far.
    EXPECT_EQ(sent.url, "https://localhost:8443/api/v1/voice/sessions/" + std::string(kSessionID) +
                            "/events?after=0");
    EXPECT_EQ(sent.timeout, 60s);
    // Exactly these two headers, in this order, with nothing else added.
    EXPECT_EQ(sent.headers.fields,
              (std::vector<HttpHeader>{{"Authorization", std::string("Bearer ") + kToken},
                                       {"Accept", "text/event-stream"}}));
    EXPECT_TRUE(sent.body.empty());
}

TEST_F(WatchTest, DeliversOnlyNewerEventsAndTheNextWatchResumesAfterTheLast) {
    std::vector<std::string> chunks;
    // Of 3, 5, 4, 5, 6 only a sequence above the last delivered one passes: 3 (>0) and 5 (>3)
    // pass, 4 and the repeated 5 are dropped, and 6 (>5) passes, leaving the stored sequence at 6.
    for (const int sequence : {3, 5, 4, 5, 6}) {
        chunks.push_back(data({{"type", "t"}, {"sequence", sequence}}));
    }
    ASSERT_TRUE(watch(chunks).value);
    EXPECT_THAT(sequences(), ElementsAre(3, 5, 6));
    EXPECT_EQ(front->sequence(), 6);

    events.clear();
    // The second watch resumes from 6: 2 and 6 are not newer and are dropped, and only 7 is
    // delivered.
    ASSERT_TRUE(
        watch({data({{"sequence", 2}}), data({{"sequence", 6}}), data({{"sequence", 7}})}).value);
    EXPECT_TRUE(service.requests().back().url.ends_with("/events?after=6"));
    EXPECT_THAT(sequences(), ElementsAre(7));
    EXPECT_EQ(front->sequence(), 7);
}

TEST_F(WatchTest, PassesTheWholeEventUntouched) {
    // The callback gets the object as sent, including the nested payload, a boolean and a
    // non-integer number.
    const nlohmann::json event{{"type", "transcript.user"},
                               {"sequence", 9},
                               {"voice_session_id", kSessionID},
                               {"payload", {{"text", "hello"}, {"final", true}, {"n", 1.5}}}};
    ASSERT_TRUE(watch({data(event)}).value);
    EXPECT_THAT(events, ElementsAre(event));
}

// One session-filter row: the event sent alone on the stream and whether the callback should
// receive it.
struct FilterCase {
    const char* name;
    nlohmann::json event;
    bool delivered;
};

class WatchSessionFilter : public WatchTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(WatchSessionFilter, KeepsEventsThatDoNotNameAnotherSession) {
    ASSERT_TRUE(watch({data(GetParam().event)}).value);
    EXPECT_EQ(events.size(), GetParam().delivered ? 1u : 0u);
}

// Held as JSON so rows can place the session either at top level or inside `payload`.
const nlohmann::json kThis = kSessionID;
const nlohmann::json kOther = "S_other";

// The rows show the rule. A top-level string decides alone, compared exactly against the grant's
// session, and a top-level number is enough to stop `payload` being read. With no top-level key, a
// string in an object `payload` decides. Anything else is delivered.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    WatchSessionFilter,
    ::testing::Values(
        FilterCase{"TopLevelThisSession", {{"voice_session_id", kThis}}, true},
        FilterCase{"TopLevelOtherSession", {{"voice_session_id", kOther}}, false},
        FilterCase{"TopLevelOtherEvenIfPayloadNamesThis",
                   {{"voice_session_id", kOther}, {"payload", {{"voice_session_id", kThis}}}},
                   false},
        FilterCase{"TopLevelThisEvenIfPayloadNamesOther",
                   {{"voice_session_id", kThis}, {"payload", {{"voice_session_id", kOther}}}},
                   true},
        FilterCase{"PayloadDecidesWithoutTopLevel",
                   {{"payload", {{"voice_session_id", kOther}}}},
                   false},
        FilterCase{"PayloadNamesThisSession", {{"payload", {{"voice_session_id", kThis}}}}, true},
        FilterCase{"NumericSessionIsNotFiltered", {{"voice_session_id", 42}}, true},
        FilterCase{"NumericTopLevelHidesPayload",
                   {{"voice_session_id", 42}, {"payload", {{"voice_session_id", kOther}}}},
                   true},
        FilterCase{"NullSessionIsNotFiltered", {{"voice_session_id", nullptr}}, true},
        FilterCase{"ArraySessionIsNotFiltered", {{"voice_session_id", {"S_other"}}}, true},
        FilterCase{"PayloadNotAnObject", {{"payload", "S_other"}}, true},
        FilterCase{"NoSessionAnywhere", {{"type", "x"}}, true},
        FilterCase{"SessionComparedExactly", {{"voice_session_id", "s_123-ABC"}}, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(WatchTest, SessionFilterRunsBeforeTheOrderFilter) {
    // The other session's event carries sequence 10 but is dropped before the order check, so the
    // stored sequence stays 0 and 5 still counts as newer; with the order check first, 10 would be
    // stored and 5 dropped.
    ASSERT_TRUE(watch({data({{"sequence", 10}, {"voice_session_id", "S_other"}}),
                       data({{"sequence", 5}, {"payload", {{"voice_session_id", kSessionID}}}})})
                    .value);
    EXPECT_THAT(sequences(), ElementsAre(5));
    EXPECT_EQ(front->sequence(), 5);
}

TEST_F(WatchTest, OrderFilterReadsOnlySixtyFourBitIntegers) {
    // Only an integer that fits int64 is compared and stored. 0 and -3 are not above the starting
    // 0 and are dropped, and 2 passes and is stored. A missing key, the string "9", 7.0, null and
    // the raw 2^64−1 (parsed as an unsigned number above int64) are all delivered without being
    // compared or stored. The second INT64_MAX is dropped as a repeat.
    ASSERT_TRUE(watch({
                          data({{"sequence", 0}}),
                          data({{"sequence", -3}}),
                          data({{"type", "no sequence"}}),
                          data({{"sequence", 2}}),
                          data({{"type", "still no sequence"}}),
                          data({{"sequence", "9"}}),
                          data({{"sequence", 7.0}}),
                          data({{"sequence", nullptr}}),
                          "data: {\"sequence\": 18446744073709551615}\n",
                          data({{"sequence", 9223372036854775807LL}}),
                          data({{"sequence", 9223372036854775807LL}}),
                      })
                    .value);
    EXPECT_THAT(sequences(), ElementsAre(nullptr, 2, nullptr, "9", 7.0, nullptr,
                                         18446744073709551615ULL, 9223372036854775807LL));
    // The stored sequence is the largest int64 value, so no later int64 sequence can be newer.
    EXPECT_EQ(front->sequence(), 9223372036854775807LL);
}

TEST_F(WatchTest, UnderstandsOnlyDataLinesHoldingAnObject) {
    // A line counts only when it starts with exactly lowercase `data:` and the rest, after
    // optional spaces or tabs on either side, is one whole JSON object. Arrays, JSON strings,
    // unterminated or trailed objects, empty data, other SSE fields and comments are skipped
    // without ending the watch, so only 1, 2, 3 and 13 arrive.
    ASSERT_TRUE(watch({"data:{\"sequence\":1}\n", "data: {\"sequence\":2}\n",
                       "data:\t {\"sequence\":3} \t\n", "data :{\"sequence\":4}\n",
                       " data:{\"sequence\":5}\n", "Data:{\"sequence\":6}\n",
                       "data:[{\"sequence\":7}]\n", "data:\"{\\\"sequence\\\":8}\"\n",
                       "data:{\"sequence\":9\n", "data:{\"sequence\":10} trailing\n", "data:\n",
                       "data\n", "event: message\n", "id: 11\n", "retry: 1000\n",
                       ": keep-alive {\"sequence\":12}\n", "\n", "data:{\"sequence\":13}\n"})
                    .value);
    EXPECT_THAT(sequences(), ElementsAre(1, 2, 3, 13));
}

TEST_F(WatchTest, EveryLineEndWorksWhereverTheChunksBreak) {
    // Mixes CRLF, lone CR and LF endings, blank lines, a CR-ended comment and multi-byte UTF-8;
    // the last line has no terminator and is still delivered when the stream ends.
    const std::string stream =
        "data: {\"sequence\":1}\r\n\r\n"
        "data: {\"sequence\":2}\r\r"
        "data: {\"sequence\":3}\n\n"
        ": comment\r"
        "data: {\"type\":\"ünïcödé\",\"sequence\":4}\r\n"
        "data: {\"sequence\":5}";
    ASSERT_TRUE(watch({stream}).value);
    EXPECT_THAT(sequences(), ElementsAre(1, 2, 3, 4, 5));
    const auto whole = events;

    events.clear();
    // A new front resets the stored sequence to 0; reusing the old one would drop every event as
    // already seen.
    makeFront(makeGrant(kBase));
    std::vector<std::string> bytes;
    // One byte per chunk splits every CRLF pair and every UTF-8 sequence across chunks, and the
    // events must still match the single-chunk run exactly.
    for (const char c : stream) {
        bytes.emplace_back(1, c);
    }
    ASSERT_TRUE(watch(bytes).value);
    EXPECT_EQ(events, whole);
}

TEST_F(WatchTest, ReturnsNormallyAfterDeliveringEverythingWhenTheServerEndsTheStream) {
    // Both events share one chunk; the server ending the stream completes the watch with a value
    // and no error, after both are delivered.
    const auto outcome = watch({data({{"sequence", 1}}) + data({{"sequence", 2}})});
    EXPECT_TRUE(outcome.value);
    EXPECT_FALSE(outcome.error);
    EXPECT_THAT(sequences(), ElementsAre(1, 2));
}

TEST_F(WatchTest, FailsOnABadStatusBeforeAnyEvent) {
    // 401 and 403 map to unauthorized, while redirects, server errors and status 0 map to
    // invalidResponse; the body's event is never delivered and the sequence stays 0.
    const std::vector<std::pair<int, Code>> cases{{401, Code::unauthorized},
                                                  {403, Code::unauthorized},
                                                  {302, Code::invalidResponse},
                                                  {500, Code::invalidResponse},
                                                  {0, Code::invalidResponse}};
    for (const auto& [status, code] : cases) {
        service.enqueue(FakeReply{.status = status, .chunks = {data({{"sequence", 1}})}});
        const auto outcome =
            finish(front->watch([this](const nlohmann::json& event) { events.push_back(event); }));
        ASSERT_TRUE(outcome.errorAs<VoiceFrontError>()) << status;
        EXPECT_EQ(outcome.errorAs<VoiceFrontError>()->code(), code);
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(front->sequence(), 0);
    }
    // The stream of a refused response is never read: its request is let go at once.
    EXPECT_EQ(service.cancelledStreams(), 5);
}

TEST_F(WatchTest, ChecksForCancellationBeforeEachLine) {
    async::Job job;
    JobOutcome<void> outcome;
    service.enqueue(FakeReply{
        .chunks = {data({{"sequence", 1}}) + data({{"sequence", 2}}) + data({{"sequence", 3}})}});
    // The callback cancels the watch's own job on its first event; all three events come in one
    // chunk, so 2 and 3 not arriving shows cancellation is checked per line, not per chunk.
    job = start(front->watch([&](const nlohmann::json& event) {
        events.push_back(event);
        job.cancel();
    }),
                &outcome);
    scheduler.runUntilIdle();
    ASSERT_TRUE(outcome.done);
    // Cancellation surfaces as a transport error of kind cancelled, not a VoiceFrontError, and the
    // sequence from the one delivered event is kept.
    EXPECT_EQ(outcome.errorAs<HttpTransportError>()->kind(), Kind::cancelled);
    EXPECT_THAT(sequences(), ElementsAre(1));
    EXPECT_EQ(front->sequence(), 1);
    EXPECT_EQ(service.cancelledStreams(), 1);
}

TEST_F(WatchTest, CancellingTheJobCancelsTheOpenStream) {
    // `holdOpen` keeps the stream open after its chunk, so only cancellation can end this watch.
    service.enqueue(FakeReply{.chunks = {data({{"sequence", 1}})}, .holdOpen = true});
    JobOutcome<void> outcome;
    const async::Job job = start(
        front->watch([this](const nlohmann::json& event) { events.push_back(event); }), &outcome);
    scheduler.runUntilIdle();
    // Thirty simulated seconds pass with the watch still pending and no stream cancelled.
    scheduler.advance(30s);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(service.cancelledStreams(), 0);

    job.cancel();
    scheduler.runUntilIdle();
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(outcome.errorAs<HttpTransportError>()->kind(), Kind::cancelled);
    EXPECT_EQ(service.cancelledStreams(), 1);
    EXPECT_THAT(sequences(), ElementsAre(1));
}

TEST_F(WatchTest, ALineLongerThanOneMebibyteEndsTheWatchAsAFailure) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
    };
    const std::string longData = "data: " + std::string(1024 * 1024 - 6, ' ');  // 1 MiB exactly
    // Each case makes one line reach 1 MiB plus one byte: a terminated line, the same line split
    // into chunks ending in a bare space, and an unterminated line. The stream is held open, so
    // the failure comes from the length alone. Event 1, sent earlier, is still delivered.
    const std::vector<Case> cases{
        {"one byte over, ended", {data({{"sequence", 1}}) + longData + " \n"}},
        {"one byte over, in small chunks",
         {data({{"sequence", 1}}), longData.substr(0, 1000), longData.substr(1000), " "}},
        {"never ended, with more bytes coming", {data({{"sequence", 1}}), longData + "x"}},
    };
    for (const auto& [name, chunks] : cases) {
        // A fresh front per case, so event 1 is newer again each time.
        makeFront(makeGrant(kBase));
        events.clear();
        service.enqueue(FakeReply{.chunks = chunks, .holdOpen = true});
        const auto outcome =
            finish(front->watch([this](const nlohmann::json& event) { events.push_back(event); }));
        ASSERT_TRUE(outcome.errorAs<VoiceFrontError>()) << name;
        EXPECT_EQ(outcome.errorAs<VoiceFrontError>()->code(), Code::invalidResponse) << name;
        EXPECT_THAT(sequences(), ElementsAre(1)) << name;
    }
    EXPECT_EQ(service.cancelledStreams(), 3) << "each stream is let go";

    // A line of exactly 1 MiB is still read.
    makeFront(makeGrant(kBase));
    events.clear();
    // The 27-byte prefix, the padding and the 2 closing bytes total exactly 1,048,576, the longest
    // line accepted; the limit counts bytes before the line end.
    const std::string atLimit =
        "data: {\"sequence\":2,\"pad\":\"" + std::string(1024 * 1024 - 29, 'p') + "\"}";
    ASSERT_EQ(atLimit.size(), 1024U * 1024U);
    EXPECT_TRUE(watch({atLimit + "\n"}).value);
    EXPECT_THAT(sequences(), ElementsAre(2));
}

TEST_F(WatchTest, TransportFailureEndsTheWatchWithTheTransportsError) {
    // A transport failure passes through with its own kind instead of becoming a VoiceFrontError.
    service.enqueue(FakeReply{.failure = Kind::timedOut});
    const auto outcome = finish(front->watch([](const nlohmann::json&) {}));
    EXPECT_EQ(outcome.errorAs<HttpTransportError>()->kind(), Kind::timedOut);
}

}  // namespace
}  // namespace voicedock::testing
