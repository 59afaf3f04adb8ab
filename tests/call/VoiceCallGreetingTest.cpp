/*
 * Tests when the call sends its single greeting through the peer: 1400 ms after a ready peer has
 * stayed quiet and unmuted, and at most once per call. Each test moves the fixture's clock with
 * advance and reads the greetings the fake peer records, with their send times, agent name and
 * language. User speech cancels the greeting for the rest of the call. Muting or a teardown during
 * the wait only disarms it, so it is armed again at the next unmute or ready. A peer that reports
 * the greeting as unsent is asked again, up to three attempts per call.
 */
#include "call/VoiceCallTest.h"

#include <gmock/gmock.h>

namespace voicedock::testing {

using namespace std::chrono_literals;
namespace {

using ::testing::ElementsAre;

// Turns each recorded greeting's time into an offset from since, so ElementsAre can compare plain
// durations; a peer with no greetings gives an empty vector.
std::vector<async::Duration> greetingTimes(const FakePeer& peer, async::Instant since) {
    std::vector<async::Duration> times;
    for (const auto& greeting : peer.greetings) {
        times.push_back(greeting.at - since);
    }
    return times;
}

TEST_F(VoiceCallTest, GreetingFollowsAQuietReadyOnce) {
    FakePeer& peer = goLive();
    const async::Instant readyAt = scheduler.now();
    // Waiting 1399 ms and then 1 ms pins the delay to exactly 1400 ms after ready: nothing one
    // tick early, and one greeting on the boundary.
    advance(1399ms);
    EXPECT_TRUE(peer.greetings.empty());
    advance(1ms);
    ASSERT_EQ(peer.greetings.size(), 1u);
    // The grant's agent, in the English name of its preferred language.
    EXPECT_EQ(peer.greetings[0].agentName, "Mira");
    EXPECT_EQ(peer.greetings[0].language, "German");
    EXPECT_EQ(peer.greetings[0].at - readyAt, 1400ms);

    // Sent for good: neither a reconnection nor an unmute brings it back.
    peer.fail();
    // After 650 ms a replacement peer exists, reached through peers->last(); it is made ready at
    // once.
    advance(650ms);
    peers->last().ready();
    // Muting and unmuting in a row would re-arm a pending greeting, but has no effect once one was
    // sent.
    call->toggleMute();
    call->toggleMute();
    advance(10s);
    EXPECT_EQ(peer.greetings.size(), 1u);
    EXPECT_TRUE(peers->last().greetings.empty());
}

// Runs the same scenario once for each speech event type given in the instantiation below.
class SpeakingFirst : public VoiceCallTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SpeakingFirst, CancelsTheGreetingForTheWholeCall) {
    FakePeer& peer = goLive();
    advance(1s);
    // Arrives 1 s after ready, inside the 1400 ms delay, so the armed greeting never fires.
    peer.event(providerEvent(GetParam(), {{"item_id", "u1"}}));
    advance(5s);
    EXPECT_TRUE(peer.greetings.empty());

    peer.fail();
    advance(650ms);
    peers->last().ready();
    advance(5s);
    EXPECT_TRUE(peers->last().greetings.empty());
}

INSTANTIATE_TEST_SUITE_P(VoiceCallTest,
                         SpeakingFirst,
                         ::testing::Values("input_audio_buffer.speech_started",
                                           "input_audio_buffer.speech_stopped"));

TEST_F(VoiceCallTest, APeerThatCannotSendIsAskedThreeTimesPerCall) {
    // With greetingSent false, the fake peer reports every greeting as not delivered, so the call
    // keeps retrying.
    peers->script.greetingSent = false;
    FakePeer& peer = goLive();
    const async::Instant readyAt = scheduler.now();
    advance(10s);
    // The attempts are 350 ms apart (1400, 1750 and 2100 ms), and they stop after the third.
    EXPECT_THAT(greetingTimes(peer, readyAt), ElementsAre(1400ms, 1750ms, 2100ms));

    // Neither an unmute nor a reconnection gives the exhausted greeting any new attempts.
    call->toggleMute();
    call->toggleMute();
    advance(10s);
    peer.fail();
    advance(650ms);
    peers->last().ready();
    advance(10s);
    EXPECT_EQ(peer.greetings.size(), 3u);
    EXPECT_TRUE(peers->last().greetings.empty());
}

TEST_F(VoiceCallTest, AttemptsCountAcrossReconnections) {
    peers->script.greetingSent = false;
    FakePeer& first = goLive();
    advance(1400ms);
    ASSERT_EQ(first.greetings.size(), 1u);
    // Torn down while the retry is armed: disarmed, not withdrawn.
    first.fail();
    advance(650ms);
    FakePeer& second = peers->last();
    second.ready();
    const async::Instant readyAt = scheduler.now();
    advance(10s);
    // One attempt was used on the first peer, so the second peer gets only the remaining two, at
    // 1400 and 1750 ms.
    EXPECT_THAT(greetingTimes(second, readyAt), ElementsAre(1400ms, 1750ms));
}

TEST_F(VoiceCallTest, MutedFromTheStartGreetsAfterTheUnmute) {
    FakePeer& peer = connectPeer();
    // Muted before the peer is ready, so readiness passes the muted state to the peer and arms no
    // greeting.
    call->toggleMute();
    EXPECT_TRUE(call->muted());
    peer.ready();
    EXPECT_EQ(peer.mutes.back(), true);
    advance(5s);
    EXPECT_TRUE(peer.greetings.empty());

    call->toggleMute();
    EXPECT_EQ(peer.mutes.back(), false);
    const async::Instant unmutedAt = scheduler.now();
    advance(5s);
    // The delay counts from the unmute, not from ready.
    EXPECT_THAT(greetingTimes(peer, unmutedAt), ElementsAre(1400ms));
}

TEST_F(VoiceCallTest, MutingWithinTheDelayDisarmsAndUnmutingRearms) {
    FakePeer& peer = goLive();
    advance(1s);
    // Muting 400 ms before the greeting disarms it. The unmute then starts a full 1400 ms again,
    // not the 400 ms that were left.
    call->toggleMute();
    EXPECT_EQ(peer.mutes.back(), true);
    advance(1s);
    EXPECT_TRUE(peer.greetings.empty());
    call->toggleMute();
    const async::Instant unmutedAt = scheduler.now();
    advance(5s);
    EXPECT_THAT(greetingTimes(peer, unmutedAt), ElementsAre(1400ms));
}

TEST_F(VoiceCallTest, ReconnectionBeforeTheGreetingArmsItAgainAtTheNextReady) {
    FakePeer& first = goLive();
    advance(1s);
    first.fail();
    advance(650ms);
    // The replacement peer exists, but it gets no greeting until it reports ready.
    advance(5s);
    EXPECT_TRUE(first.greetings.empty());
    FakePeer& second = peers->last();
    EXPECT_TRUE(second.greetings.empty());
    second.ready();
    const async::Instant readyAt = scheduler.now();
    advance(5s);
    EXPECT_THAT(greetingTimes(second, readyAt), ElementsAre(1400ms));
}

TEST_F(VoiceCallTest, GreetingOfAGrantWithoutNamesUsesItsPreferredLanguage) {
    VoiceGrant grant = defaultGrant();
    grant.agentName = "";
    grant.preferredLanguage = "es";
    grant.locale = "fr";
    create(grant);
    // The call keeps the grant's locale, while the greeting's agent word and language come from
    // preferredLanguage.
    EXPECT_EQ(call->locale(), "fr");
    EXPECT_EQ(call->agentName(), "Agent");
    FakePeer& peer = goLive();
    advance(1400ms);
    ASSERT_EQ(peer.greetings.size(), 1u);
    EXPECT_EQ(peer.greetings[0].agentName, "Agente");
    EXPECT_EQ(peer.greetings[0].language, "Spanish");
}

}  // namespace
}  // namespace voicedock::testing
