/*
 * Tests how the call maintains its grant with the service: one event-watch stream and one
 * heartbeat every 15 s, both started by maintainGrant and both stopped when the call ends. The
 * fake service records requests by endpoint and queues canned replies. It can also push stream
 * events or raw lines. settle runs pending asynchronous work, and advance moves the fake clock.
 * After any end or failure, the watch reopens 1600 ms later from the last sequence seen. An
 * unauthorized reply ends the call without an end request. Watch events drive captions,
 * reconnection, the ringback and the greeting.
 */
#include "call/VoiceCallTest.h"

#include <gmock/gmock.h>

namespace voicedock::testing {

using namespace std::chrono_literals;
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

// Adds an ellipsis to each caption that is not yet final, so one list of strings shows both the
// text and whether it is final.
std::vector<std::string> captionTexts(const VoiceCall& call) {
    std::vector<std::string> texts;
    for (const auto& caption : call.captions()) {
        texts.push_back(caption.text + (caption.final ? "" : "…"));
    }
    return texts;
}

TEST_F(VoiceCallTest, MaintainGrantStartsOneWatchAndOneHeartbeat) {
    call->maintainGrant();
    // The second call starts nothing more: the count below stays at one watch request.
    call->maintainGrant();
    settle();
    EXPECT_EQ(service->count("events"), 1u);
    // after=0 because no event sequence has been seen yet.
    EXPECT_EQ(service->requestsTo("events")[0].url,
              "https://voice.test/api/v1/voice/sessions/S1/events?after=0");

    // 15 s minus 1 ns, then 1 ns: the first heartbeat comes exactly 15 s after maintainGrant, not
    // at once.
    advance(15s - 1ns);
    EXPECT_EQ(service->count("heartbeat"), 0u);
    advance(1ns);
    EXPECT_EQ(service->count("heartbeat"), 1u);
    advance(15s);
    EXPECT_EQ(service->count("heartbeat"), 2u);
}

TEST_F(VoiceCallTest, MaintainGrantAfterTheEndStartsNothing) {
    // The result of ending is not needed; the call only has to be over before maintainGrant.
    static_cast<void>(endCall(false));
    call->maintainGrant();
    advance(60s);
    EXPECT_EQ(service->count("events"), 0u);
    EXPECT_EQ(service->count("heartbeat"), 0u);
}

TEST_F(VoiceCallTest, WatchStreamIsReopenedAfterEveryEnd) {
    call->maintainGrant();
    settle();
    // The sequence 17 is remembered and sent as after=17 when the stream is reopened.
    service->sendEvent({{"type", "voice.session.note"}, {"sequence", 17}});
    service->endStream();
    settle();
    EXPECT_EQ(service->count("events"), 1u);
    // The reopen comes exactly 1600 ms after the stream ends.
    advance(1600ms - 1ns);
    EXPECT_EQ(service->count("events"), 1u);
    advance(1ns);
    ASSERT_EQ(service->count("events"), 2u);
    EXPECT_EQ(service->requestsTo("events")[1].url,
              "https://voice.test/api/v1/voice/sessions/S1/events?after=17");

    // Failures are retried the same way, without limit.
    service->enqueue("events", ServiceReply{.status = 500});
    service->enqueue("events", ServiceReply{.failure = HttpTransportError::Kind::connectionFailed});
    service->endStream();
    // Trace: the 500 reply and the connection failure each end a request at once, and each is
    // followed 1600 ms later by another. Three waits take the count from 2 to 5, and the fifth
    // request, with no canned reply left, stays open.
    advance(1600ms);
    advance(1600ms);
    advance(1600ms);
    EXPECT_EQ(service->count("events"), 5u);
    EXPECT_EQ(service->openStreams(), 1u);
}

TEST_F(VoiceCallTest, AnOverLongStreamLineEndsTheWatchAndItIsReopenedLater) {
    call->maintainGrant();
    settle();
    service->sendEvent({{"type", "voice.session.note"}, {"sequence", 4}});
    // A single data line over 1 MiB ends the stream. The sequence 4 read before it is still used
    // for the reopen.
    service->sendLine("data: " + std::string(1024 * 1024, 'x'));
    settle();
    EXPECT_EQ(service->openStreams(), 0u) << "the stream is let go";
    advance(1600ms);
    ASSERT_EQ(service->count("events"), 2u);
    EXPECT_EQ(service->requestsTo("events")[1].url,
              "https://voice.test/api/v1/voice/sessions/S1/events?after=4");
}

TEST_F(VoiceCallTest, HeartbeatReportsVisibilityAndSurvivesFailures) {
    // Each heartbeat body carries the visibility at the moment it is sent.
    call->setVisible(false);
    call->maintainGrant();
    advance(15s);
    call->setVisible(true);
    // A 500 heartbeat reply leaves the call ready, and the beats go on every 15 s.
    service->enqueue("heartbeat", ServiceReply{.status = 500});
    advance(15s);
    advance(15s);
    const auto beats = service->requestsTo("heartbeat");
    ASSERT_EQ(beats.size(), 3u);
    // last_client_sequence is 0 because no watch event has arrived.
    EXPECT_EQ(json::parse(beats[0].body),
              json::parse(R"({"last_client_sequence":0,"visible":false})"));
    EXPECT_EQ(json::parse(beats[1].body)["visible"], true);
    EXPECT_EQ(json::parse(beats[2].body)["visible"], true);
    EXPECT_EQ(call->phase(), Phase::ready);
}

TEST_F(VoiceCallTest, UnauthorizedHeartbeatEndsTheCallQuietly) {
    FakePeer& peer = goLive();
    call->maintainGrant();
    service->enqueue("heartbeat", ServiceReply{.status = 401});
    // A 401 reply ends the call, closes the peer and shuts the service down without an end
    // request. No heartbeat or watch request follows.
    advance(15s);
    EXPECT_EQ(call->phase(), Phase::ended);
    EXPECT_TRUE(peer.closed);
    EXPECT_EQ(service->count("end"), 0u);
    EXPECT_TRUE(service->shutDown);
    advance(60s);
    EXPECT_EQ(service->count("heartbeat"), 1u);
    EXPECT_EQ(service->count("events"), 1u);
}

TEST_F(VoiceCallTest, UnauthorizedWatchEndsTheCallQuietly) {
    // A 403 reply to the first watch request ends the call before any heartbeat is due.
    service->enqueue("events", ServiceReply{.status = 403});
    call->maintainGrant();
    settle();
    EXPECT_EQ(call->phase(), Phase::ended);
    EXPECT_EQ(service->count("end"), 0u);
    advance(60s);
    EXPECT_EQ(service->count("events"), 1u);
    EXPECT_EQ(service->count("heartbeat"), 0u);
}

TEST_F(VoiceCallTest, SessionEndedEventClosesAndSealsWithoutAnEndRequest) {
    FakePeer& peer = goLive();
    call->maintainGrant();
    settle();
    peer.event(agentDelta("item_1", " Half a sentence "));
    // The service-side end seals the agent's unfinished caption: it becomes final and trimmed.
    service->sendEvent(watchEvent("voice.session.ended"));
    settle();
    EXPECT_EQ(call->phase(), Phase::ended);
    EXPECT_TRUE(peer.closed);
    EXPECT_THAT(captionTexts(*call), ElementsAre("Half a sentence"));
    EXPECT_EQ(service->count("end"), 0u);
    EXPECT_TRUE(service->shutDown);
}

TEST_F(VoiceCallTest, WatchPartialsShowOnlyWhileNoPeerIsReady) {
    call->maintainGrant();
    FakePeer& first = connectPeer();
    // While a user caption is still partial, its trailing space is kept.
    service->sendEvent(watchEvent("voice.user.transcript.partial", {{"delta", "before "}}));
    settle();
    EXPECT_THAT(captionTexts(*call), ElementsAre("before …"));

    // Once a peer is ready, partials from the watch stream are ignored, since the peer's own
    // events cover that turn.
    first.ready();
    service->sendEvent(watchEvent("voice.user.transcript.partial", {{"delta", "live"}}));
    service->sendEvent(
        watchEvent("voice.assistant.transcript.partial", {{"item_id", "a1"}, {"delta", "live"}}));
    settle();
    EXPECT_THAT(captionTexts(*call), ElementsAre("before …"));

    // Final pieces always count.
    service->sendEvent(watchEvent("voice.user.transcript.final", {{"text", " before that "}}));
    settle();
    // The final replaces the open user partial, and its text is trimmed.
    EXPECT_THAT(captionTexts(*call), ElementsAre("before that"));

    // After the failure no peer is ready, so watch partials show again. An assistant partial is
    // attributed to the agent.
    first.fail();
    service->sendEvent(watchEvent("voice.assistant.transcript.partial",
                                  {{"item_id", "a2"}, {"delta", "while away"}}));
    settle();
    EXPECT_THAT(captionTexts(*call), ElementsAre("before that", "while away…"));
    EXPECT_EQ(call->captions().back().speaker, "Mira");
}

TEST_F(VoiceCallTest, DegradedServiceCountsAsAReconnectionAttempt) {
    call->maintainGrant();
    goLive();
    // With a live peer, degraded acts as a reconnection attempt: the peer is closed and the call
    // goes to reconnecting.
    service->sendEvent(watchEvent("voice.session.degraded"));
    settle();
    EXPECT_EQ(call->phase(), Phase::reconnecting);
    EXPECT_TRUE(peers->last().closed);

    // Between attempts there is no peer: the event only stops the ringback.
    service->sendEvent(watchEvent("voice.session.reconnecting"));
    settle();
    advance(650ms);
    EXPECT_EQ(peers->count(), 2u);

    // The attempt count went on: the next failure waits 1.3 s.
    peers->last().fail();
    settle();
    // 1299 ms and then 1 ms pin the second wait at 1300 ms, twice the first 650 ms, because the
    // degraded event already used an attempt.
    advance(1299ms);
    EXPECT_EQ(peers->count(), 2u);
    advance(1ms);
    EXPECT_EQ(peers->count(), 3u);
}

TEST_F(VoiceCallTest, ReconnectingWithAPeerRetriesTheConnection) {
    call->maintainGrant();
    FakePeer& live = goLive();
    // Reconnecting with a live peer closes it, and a new connection starts 650 ms later.
    service->sendEvent(watchEvent("voice.session.reconnecting"));
    settle();
    EXPECT_EQ(call->phase(), Phase::reconnecting);
    EXPECT_TRUE(live.closed);
    advance(650ms);
    EXPECT_EQ(peers->count(), 2u);
}

TEST_F(VoiceCallTest, AnAssistantFinalTranscriptMakesAnAgentCaption) {
    call->maintainGrant();
    goLive();
    // A final assistant transcript from the watch makes a caption even while a peer is ready.
    service->sendEvent(watchEvent("voice.assistant.transcript.final", {{"text", "Hello there"}}));
    settle();
    ASSERT_THAT(captionTexts(*call), ElementsAre("Hello there"));
    EXPECT_EQ(call->captions().back().speaker, "Mira");
}

TEST_F(VoiceCallTest, AUserWatchEventWithdrawsTheGreetingButLeavesTheRingback) {
    call->maintainGrant();
    FakePeer& peer = connectPeer();
    // A user partial before ready withdraws the greeting but leaves the ringback playing.
    service->sendEvent(watchEvent("voice.user.transcript.partial", {{"delta", "hi"}}));
    settle();
    EXPECT_EQ(ringbackStops(), 0u);
    peer.ready();
    advance(5s);
    EXPECT_TRUE(peer.greetings.empty());
    EXPECT_EQ(ringbackStops(), 1u) << "only readiness stopped it";
}

TEST_F(VoiceCallTest, ATeardownClearsTheMicrophonesAndTheirFailureAndStartsANewCaptionTurn) {
    call->maintainGrant();
    FakePeer& peer = connectPeer();
    // The last argument marks the microphone selection as failed, as the assert below confirms.
    peer.reportMicrophones({{"mic-1", "Desk microphone"}}, "mic-1", true);
    service->sendEvent(watchEvent("voice.user.transcript.partial", {{"delta", "before"}}));
    settle();
    ASSERT_EQ(call->microphones().size(), 1u);
    ASSERT_TRUE(call->microphoneSelectionFailed());

    // The teardown clears the microphone list and the failure flag. It also ends the current
    // caption, so the next partial starts a new one instead of extending "before".
    peer.fail();
    settle();
    EXPECT_TRUE(call->microphones().empty());
    EXPECT_FALSE(call->microphoneSelectionFailed());
    service->sendEvent(watchEvent("voice.user.transcript.partial", {{"delta", "after"}}));
    settle();
    EXPECT_THAT(captionTexts(*call), ElementsAre("before…", "after…"));
}

TEST_F(VoiceCallTest, ThePeersOwnRingbackReportStopsTheRingback) {
    FakePeer& peer = connectPeer();
    // The peer's own report is enough to stop the ringback; no readiness is needed.
    peer.ringbackOver();
    settle();
    EXPECT_EQ(ringbackStops(), 1u);
}

TEST_F(VoiceCallTest, DegradedBeforeAnyPeerOnlyStopsTheRingback) {
    call->maintainGrant();
    settle();
    // With no peer yet, degraded stops the ringback but starts no reconnection, and the phase
    // stays ready.
    service->sendEvent(watchEvent("voice.session.degraded"));
    settle();
    EXPECT_EQ(ringbackStops(), 1u);
    EXPECT_EQ(call->phase(), Phase::ready);
    EXPECT_EQ(peers->count(), 0u);
}

TEST_F(VoiceCallTest, EmptyAssistantFinalStopsRingbackAndWithdrawsGreeting) {
    call->maintainGrant();
    FakePeer& peer = connectPeer();
    // An empty final makes no caption, yet it stops the ringback and withdraws the greeting. The
    // later ready does not stop the ringback a second time.
    service->sendEvent(watchEvent("voice.assistant.transcript.final", {{"text", ""}}));
    settle();
    EXPECT_EQ(ringbackStops(), 1u);
    EXPECT_TRUE(call->captions().empty());
    peer.ready();
    advance(5s);
    EXPECT_TRUE(peer.greetings.empty());
    EXPECT_EQ(ringbackStops(), 1u);
}

TEST_F(VoiceCallTest, EndNotifiesTheServiceOnce) {
    call->maintainGrant();
    FakePeer& peer = goLive();
    service->sendEvent({{"type", "voice.session.note"}, {"sequence", 4}});
    settle();
    // The end body carries the reason and the last sequence seen, 4.
    const auto done = endCall(true);
    EXPECT_TRUE(*done);
    EXPECT_EQ(call->phase(), Phase::ended);
    EXPECT_TRUE(peer.closed);
    const auto ends = service->requestsTo("end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(json::parse(ends[0].body),
              json::parse(R"({"reason":"user_ended","last_client_sequence":4})"));
    EXPECT_TRUE(service->shutDown);

    // A second end resolves true without a new request, and mute and retry are no longer offered.
    const auto again = endCall(true);
    EXPECT_TRUE(*again);
    EXPECT_EQ(service->count("end"), 1u);
    EXPECT_FALSE(call->canMute());
    EXPECT_FALSE(call->canRetry());
}

TEST_F(VoiceCallTest, QuietCloseThenEndSharesTheFirstClosing) {
    call->maintainGrant();
    goLive();
    // The service ends the session (closed without notice), and the application quits before
    // that closing has finished.
    service->sendEvent(watchEvent("voice.session.ended"));
    // Ending while the quiet close is still running shares that close: the result is true and no
    // end request is sent.
    const auto ended = endCall(true);
    EXPECT_TRUE(*ended);
    EXPECT_EQ(call->phase(), Phase::ended);
    EXPECT_EQ(service->count("end"), 0u);
    EXPECT_TRUE(service->shutDown);
}

}  // namespace
}  // namespace voicedock::testing
