/*
 * Tests the connection lifecycle of a voice call through the VoiceCallTest fixture and its fakes.
 * start asks for microphone permission; a peer then connects by posting its offer to the service,
 * and failed peers are rebuilt after growing waits until the call gives up. The tests move time
 * themselves with settle and advance, so each step is checked in order. Callbacks from peers that
 * a later attempt has replaced must have no effect.
 */
#include "call/VoiceCallTest.h"

#include "front/VoiceFrontError.h"

#include <gmock/gmock.h>

namespace voicedock::testing {

using namespace std::chrono_literals;
namespace {

using ::testing::ElementsAre;

// Before start, the call makes no permission request, peer, service request or host output.
TEST_F(VoiceCallTest, FreshCallStartsNothing) {
    settle();
    EXPECT_EQ(call->phase(), Phase::ready);
    EXPECT_FALSE(call->canRetry());
    EXPECT_FALSE(call->canMute());
    EXPECT_EQ(peers->count(), 0u);
    EXPECT_TRUE(service->requests.empty());
    EXPECT_EQ(permission->requests, 0);
    EXPECT_TRUE(output.lines().empty());
}

// A second start while the permission question is open does not ask again, and the peer is created
// only after the answer.
TEST_F(VoiceCallTest, StartAsksOnceWhileConnecting) {
    call->start();
    settle();
    ASSERT_TRUE(permission->waiting());
    EXPECT_EQ(call->phase(), Phase::connecting);

    call->start();
    settle();
    EXPECT_EQ(permission->requests, 1);

    permission->answer(true);
    settle();
    EXPECT_EQ(call->phase(), Phase::connecting);
    EXPECT_EQ(peers->count(), 1u);
    EXPECT_TRUE(call->canMute());
}

// In the listening, reconnecting and ended phases start leaves the phase, the permission count and
// the peer count as they were.
TEST_F(VoiceCallTest, StartDoesNothingWhileLiveReconnectingOrEnded) {
    FakePeer& peer = goLive();
    call->start();
    settle();
    EXPECT_EQ(call->phase(), Phase::listening);

    peer.fail();
    settle();
    ASSERT_EQ(call->phase(), Phase::reconnecting);
    call->start();
    settle();
    EXPECT_EQ(call->phase(), Phase::reconnecting);

    static_cast<void>(endCall(false));
    call->start();
    settle();
    EXPECT_EQ(call->phase(), Phase::ended);
    EXPECT_EQ(permission->requests, 1);
    EXPECT_EQ(peers->count(), 1u);
}

TEST_F(VoiceCallTest, RefusedMicrophoneOffersRetryButNeverMute) {
    // Answers are used in order: two refusals keep the call in microphoneUnavailable, and the
    // third grants. The ringback is stopped once, at the first refusal.
    permission->answers = {false, false, true};
    call->start();
    settle();
    EXPECT_EQ(call->phase(), Phase::microphoneUnavailable);
    EXPECT_TRUE(call->canRetry());
    EXPECT_FALSE(call->canMute());
    EXPECT_EQ(ringbackStops(), 1u);
    EXPECT_EQ(peers->count(), 0u);

    // Mute is ignored while no microphone is available.
    call->toggleMute();
    EXPECT_FALSE(call->muted());

    call->start();
    settle();
    EXPECT_EQ(call->phase(), Phase::microphoneUnavailable);
    EXPECT_FALSE(call->canMute());

    call->start();
    settle();
    EXPECT_EQ(permission->requests, 3);
    EXPECT_EQ(call->phase(), Phase::connecting);
    EXPECT_TRUE(call->canMute());
    EXPECT_FALSE(call->canRetry());
    EXPECT_EQ(peers->count(), 1u);
    EXPECT_EQ(ringbackStops(), 1u);
}

// A permission answer that arrives after the end neither reconnects nor creates a peer.
TEST_F(VoiceCallTest, PermissionAnsweredAfterTheEndChangesNothing) {
    call->start();
    settle();
    static_cast<void>(endCall(false));
    permission->answer(true);
    settle();
    EXPECT_EQ(call->phase(), Phase::ended);
    EXPECT_FALSE(call->canMute());
    EXPECT_EQ(peers->count(), 0u);
}

TEST_F(VoiceCallTest, NewPeerIsMutedAndObservesThePreferredMicrophoneUntilReady) {
    (*storedDefaults)["privateVoice.orvane.preferredMicrophoneUID"] = "usb-mic";
    create(defaultGrant());

    FakePeer& peer = connectPeer();
    EXPECT_THAT(peer.calls,
                ElementsAre("observeMicrophones(usb-mic)", "setMuted(true)", "connect"));
    EXPECT_THAT(peer.answers, ElementsAre("v=0 answer"));
    const auto offers = service->requestsTo("realtime");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].body, "v=0 offer");
    EXPECT_EQ(offers[0].url, "https://voice.test/api/v1/voice/sessions/S1/realtime");
    EXPECT_EQ(ringbackStops(), 0u);

    // Ready unmutes the peer and stops the ringback, which stayed on while connecting.
    peer.ready();
    EXPECT_EQ(call->phase(), Phase::listening);
    EXPECT_EQ(peer.mutes.back(), false);
    EXPECT_EQ(ringbackStops(), 1u);
}

TEST_F(VoiceCallTest, FailingPeersRunTheWholeBackOffSeriesThenDisconnect) {
    // Every connect fails. The waits double from 650 ms and are held at 8 s, giving five retries,
    // six peers, and then disconnected. Retry is not offered while reconnecting.
    peers->script.connect = FakePeerScript::Connect::fail;
    connectPeer();

    std::vector<async::Duration> waits;
    std::vector<bool> retryOffered;
    while (call->phase() == Phase::reconnecting) {
        retryOffered.push_back(call->canRetry());
        const std::size_t made = peers->count();
        // Each wait runs from the failure to the next peer's creation; the clock jumps straight to
        // the next deadline.
        const async::Instant failedAt = scheduler.now();
        ASSERT_TRUE(scheduler.nextDeadline());
        scheduler.advanceTo(*scheduler.nextDeadline());
        ASSERT_EQ(peers->count(), made + 1);
        waits.push_back(peers->last().createdAt - failedAt);
    }
    EXPECT_THAT(waits, ElementsAre(650ms, 1300ms, 2600ms, 5200ms, 8s));
    EXPECT_THAT(retryOffered, ElementsAre(false, false, false, false, false));
    EXPECT_EQ(call->phase(), Phase::disconnected);
    EXPECT_TRUE(call->canRetry());
    EXPECT_EQ(peers->count(), 6u);
    // Every abandoned peer is closed and left muted.
    for (const auto& peer : peers->peers) {
        EXPECT_TRUE(peer->closed);
        EXPECT_EQ(peer->mutes.back(), true);
    }
    EXPECT_EQ(ringbackStops(), 1u);
    EXPECT_THAT(phaseTrail(),
                ElementsAre(Phase::ready, Phase::connecting, Phase::reconnecting,
                            Phase::reconnecting, Phase::reconnecting, Phase::reconnecting,
                            Phase::reconnecting, Phase::disconnected));

    // Nothing more happens by itself.
    advance(60s);
    EXPECT_EQ(peers->count(), 6u);

    // Retry asks again and starts over with the full series.
    peers->script.connect = FakePeerScript::Connect::succeed;
    // A retry after disconnected asks again and restarts the series: 649 ms creates nothing, and
    // the 650th millisecond creates the next peer.
    permission->answers.push_back(true);
    call->start();
    settle();
    EXPECT_EQ(permission->requests, 2);
    EXPECT_EQ(peers->count(), 7u);
    EXPECT_EQ(call->phase(), Phase::connecting);
    peers->last().fail();
    settle();
    advance(649ms);
    EXPECT_EQ(peers->count(), 7u);
    advance(1ms);
    EXPECT_EQ(peers->count(), 8u);
}

// Three failed retries make four peers, and the fifth peer succeeds. After ready, the next failure
// waits 650 ms again instead of continuing where the series stopped.
TEST_F(VoiceCallTest, ReadyResetsTheAttemptCount) {
    peers->script.connect = FakePeerScript::Connect::fail;
    connectPeer();
    advance(650ms + 1300ms + 2600ms);
    ASSERT_EQ(peers->count(), 4u);

    peers->script.connect = FakePeerScript::Connect::succeed;
    advance(5200ms);
    ASSERT_EQ(peers->count(), 5u);
    peers->last().ready();
    EXPECT_EQ(call->phase(), Phase::listening);

    peers->last().fail();
    settle();
    EXPECT_EQ(call->phase(), Phase::reconnecting);
    advance(649ms);
    EXPECT_EQ(peers->count(), 5u);
    advance(1ms);
    EXPECT_EQ(peers->count(), 6u);
}

TEST_F(VoiceCallTest, CallbacksOfSupersededAttemptsDoNothing) {
    FakePeer& first = connectPeer();
    first.fail();
    settle();
    advance(650ms);
    ASSERT_EQ(peers->count(), 2u);
    FakePeer& second = peers->last();
    ASSERT_EQ(call->phase(), Phase::reconnecting);

    // Everything the first peer does after being replaced is ignored: no notifications, no calls
    // on the second peer, no captions, and no extra attempt.
    const std::size_t secondCalls = second.calls.size();
    const std::size_t notified = notifications.size();
    first.ready();
    first.speechLevel(0.7);
    first.reportMicrophones({{"mic-a", "Desk"}}, "mic-a", true);
    first.event(providerEvent("input_audio_buffer.speech_started"));
    first.event(agentDelta("item_1", "Hello"));
    first.fail();
    settle();
    advance(30s);

    EXPECT_EQ(call->phase(), Phase::reconnecting);
    EXPECT_EQ(notifications.size(), notified);
    EXPECT_EQ(second.calls.size(), secondCalls);
    EXPECT_EQ(first.mutes.back(), true);
    EXPECT_EQ(peers->count(), 2u);
    EXPECT_TRUE(call->captions().empty());
}

TEST_F(VoiceCallTest, UnauthorizedOfferEndsTheCallWithoutTellingTheService) {
    // A 403 on the offer ends the call at once. The peer is closed and the service shut down
    // without an end request, and neither retries nor heartbeats follow.
    call->maintainGrant();
    service->enqueue("realtime", ServiceReply{.status = 403});
    FakePeer& peer = connectPeer();

    EXPECT_EQ(call->phase(), Phase::ended);
    EXPECT_TRUE(peer.closed);
    EXPECT_EQ(service->count("end"), 0u);
    EXPECT_TRUE(service->shutDown);
    EXPECT_EQ(ringbackStops(), 1u);
    advance(60s);
    EXPECT_EQ(peers->count(), 1u);
    EXPECT_EQ(service->count("heartbeat"), 0u);
}

TEST_F(VoiceCallTest, OtherOfferFailuresAreRetried) {
    // A 500 status and a transport timeout are retried with the usual 650 ms and 1300 ms waits, so
    // the third peer is the one that goes live.
    service->enqueue("realtime", ServiceReply{.status = 500});
    service->enqueue("realtime", ServiceReply{.failure = HttpTransportError::Kind::timedOut});
    connectPeer();
    EXPECT_EQ(call->phase(), Phase::reconnecting);
    advance(650ms);
    EXPECT_EQ(call->phase(), Phase::reconnecting);
    advance(1300ms);
    EXPECT_EQ(peers->count(), 3u);
    peers->last().ready();
    EXPECT_EQ(call->phase(), Phase::listening);
}

TEST_F(VoiceCallTest, AHeldConnectionIsAbandonedByTheNextAttempt) {
    // With hold the connect never completes on its own. The failure closes the peer, and the held
    // connect starts no further attempts beyond the one scheduled retry.
    peers->script.connect = FakePeerScript::Connect::hold;
    FakePeer& first = connectPeer();
    first.fail();
    settle();
    EXPECT_TRUE(first.closed);
    advance(650ms);
    ASSERT_EQ(peers->count(), 2u);
    // The first attempt's connect ended with the peer's close and was not retried again.
    advance(30s);
    EXPECT_EQ(peers->count(), 2u);
    peers->last().finishConnect();
    peers->last().ready();
    EXPECT_EQ(call->phase(), Phase::listening);
}

// Levels are ignored before ready, and a repeated value is announced once. Teardown resets the
// level to 0 with one announcement, and the wait that follows adds none.
TEST_F(VoiceCallTest, SpeechLevelCountsOnlyWhenReadyAndChanged) {
    FakePeer& peer = connectPeer();
    peer.speechLevel(0.5);
    EXPECT_EQ(call->speechLevel(), 0.0);
    EXPECT_EQ(notificationsOf(Property::speechLevel), 0u);

    peer.ready();
    peer.speechLevel(0.5);
    peer.speechLevel(0.5);
    EXPECT_EQ(call->speechLevel(), 0.5);
    EXPECT_EQ(notificationsOf(Property::speechLevel), 1u);

    // A teardown drops the level to 0 once.
    peer.fail();
    settle();
    EXPECT_EQ(call->speechLevel(), 0.0);
    EXPECT_EQ(notificationsOf(Property::speechLevel), 2u);
    advance(650ms);
    EXPECT_EQ(notificationsOf(Property::speechLevel), 2u);
}

TEST_F(VoiceCallTest, MicrophoneReportsAssignOnlyWhatChanged) {
    FakePeer& peer = goLive();
    const std::vector<audio::MicrophoneDevice> devices{{"mic-a", "Desk"}, {"mic-b", "Headset"}};
    notifications.clear();

    // A repeated identical report is announced once, and only the list changed.
    peer.reportMicrophones(devices, std::nullopt, false);
    peer.reportMicrophones(devices, std::nullopt, false);
    EXPECT_EQ(call->microphones(), devices);
    EXPECT_THAT(notifications, ElementsAre(Property::microphones));

    notifications.clear();
    peer.reportMicrophones(devices, "mic-b", true);
    EXPECT_EQ(call->selectedMicrophoneID(), "mic-b");
    EXPECT_TRUE(call->microphoneSelectionFailed());
    EXPECT_THAT(notifications,
                ElementsAre(Property::selectedMicrophoneID, Property::microphoneSelectionFailed));

    peer.reportMicrophones(devices, "mic-b", false);
    EXPECT_FALSE(call->microphoneSelectionFailed());

    // A renamed device is a different list.
    notifications.clear();
    // Only the name changed, yet the list counts as changed, while the unchanged selection and
    // flag are not announced.
    peer.reportMicrophones({{"mic-a", "Desk"}, {"mic-b", "Headset 2"}}, "mic-b", false);
    EXPECT_THAT(notifications, ElementsAre(Property::microphones));
}

TEST_F(VoiceCallTest, ObserversHearOfEveryAssignmentBeforeItHappens) {
    std::vector<std::string> seen;
    // The observer reads the phase inside the notification and so sees the value before the
    // assignment. The recorded trail therefore lags one step behind the phases the call goes
    // through.
    const Subscription subscription = call->observe([&](Property property) {
        if (property == Property::phase) {
            seen.emplace_back(toString(call->phase()));
        }
    });
    FakePeer& peer = goLive();
    peer.event(agentDelta("item_1", "Hi"));
    peer.event(agentDelta("item_1", " there"));
    EXPECT_THAT(seen, ElementsAre("ready", "connecting", "listening", "speaking"));
}

}  // namespace
}  // namespace voicedock::testing
