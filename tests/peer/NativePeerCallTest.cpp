/*
 * Runs calls between peers from makePeer and a TestProvider far side. The tests check readiness,
 * the SDP lines of the offer, events and turn outputs in both directions, speech levels, and
 * connect attempts that are cancelled or superseded. They also check the failure message for a
 * channel that closes, one that never opens, an answer without audio and a far side that vanishes,
 * plus the peer's return to idle afterwards. A second fixture builds the far side inside its own
 * network namespace, so that taking its link down exercises the disconnect and loss timing. The
 * last test builds its peer with the production factory.
 */
#include "peer/OfferShape.h"
#include "peer/PeerCallHarness.h"

#include "peer/RealtimeMessages.h"
#include "peer/gst/NativePeerFactory.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace voicedock::peer::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

class NativePeerCall : public PeerCallTest {};

TEST_F(NativePeerCall, BecomesReadyAndCarriesEventsBothWays) {
    auto peer = makePeer();
    auto outcome = connect(peer, answeredBy(*provider_));
    // ready counts onReady calls; exactly one is expected per successful attempt.
    ASSERT_TRUE(runUntil([&] { return reports_->ready == 1; })) << outcome->errorMessage();
    EXPECT_TRUE(outcome->succeeded());
    EXPECT_GE(reports_->stopRingback, 1);

    const std::string offer = provider_->offerSeen();
    EXPECT_THAT(offer, HasSubstr("a=msid:orvane-private-voice orvane-microphone"));
    EXPECT_THAT(offer, HasSubstr("a=sendrecv"));
    EXPECT_THAT(offer, HasSubstr("OPUS/48000"));
    EXPECT_THAT(offer, HasSubstr("a=candidate:"));
    EXPECT_THAT(unlikeABrowserOffer(offer), IsEmpty()) << offer;

    ASSERT_TRUE(runUntil([&] { return provider_->channelOpen(); }));
    EXPECT_TRUE(peer->canSendCanonicalTurn());
    EXPECT_TRUE(peer->sendGreeting("Ava \"the agent\"", "English"));
    peer->sendCanonicalTurnOutput({"call-1", CanonicalTurnResult::State::completed, "a/b"});
    ASSERT_TRUE(runUntil([&] { return provider_->messages().size() == 3; }));
    const auto messages = provider_->messages();
    EXPECT_EQ(messages[0], realtime::greetingEvent("Ava \"the agent\"", "English"));
    // The turn result arrives as a JSON string inside item.output, and its slash is written
    // escaped as \/.
    EXPECT_EQ(nlohmann::json::parse(messages[1])["item"]["output"],
              R"({"state":"completed","text":"a\/b"})");
    // Each turn output is followed by a reply event, which gives three messages: greeting, output
    // and reply.
    EXPECT_EQ(messages[2], realtime::turnReplyEvent());

    // Only JSON objects become events, in the order they came.
    ASSERT_TRUE(provider_->send(R"({"type":"session.created"})"));
    // An array and plain text must be dropped without becoming events or failures.
    ASSERT_TRUE(provider_->send(R"(["not","an","object"])"));
    ASSERT_TRUE(provider_->send("not json"));
    ASSERT_TRUE(provider_->send(R"({"type":"response.done"})"));
    ASSERT_TRUE(runUntil([&] { return reports_->events.size() >= 2; }));
    // The extra wait lets any wrongly forwarded message arrive before the exact count is checked.
    runFor(std::chrono::milliseconds(200));
    ASSERT_EQ(reports_->events.size(), 2u);
    EXPECT_EQ(reports_->events[0]["type"], "session.created");
    EXPECT_EQ(reports_->events[1]["type"], "response.done");
    EXPECT_TRUE(reports_->failures.empty());
}

TEST_F(NativePeerCall, ATurnAnswerLongerThanAMessageReachesTheModelAsFailed) {
    auto peer = makePeer();
    connect(peer, answeredBy(*provider_));
    ASSERT_TRUE(runUntil([&] { return reports_->ready == 1 && provider_->channelOpen(); }));

    // The longest answer the turn engine lets through, in the characters JSON writes longest.
    const std::string longest(CanonicalTurn::kReplyBytes, '\x01');
    peer->sendCanonicalTurnOutput({"call-1", CanonicalTurnResult::State::completed, longest});
    peer->sendCanonicalTurnOutput(
        {"call-2", CanonicalTurnResult::State::completed, std::string(1024 * 1024, 'a')});
    ASSERT_TRUE(runUntil([&] { return provider_->messages().size() == 4; }));
    runFor(std::chrono::milliseconds(200));
    const auto messages = provider_->messages();
    ASSERT_EQ(messages.size(), 4u);
    // item.output is itself JSON text, so it is parsed a second time.
    const auto output = [](const std::string& message) {
        return nlohmann::json::parse(
            nlohmann::json::parse(message)["item"]["output"].get<std::string>());
    };
    EXPECT_EQ(output(messages[0])["text"], longest);
    EXPECT_EQ(messages[1], realtime::turnReplyEvent());
    EXPECT_EQ(nlohmann::json::parse(messages[2])["item"]["call_id"], "call-2");
    EXPECT_EQ(output(messages[2]), (nlohmann::json{{"state", "failed"}, {"text", ""}}));
    EXPECT_EQ(messages[3], realtime::turnReplyEvent());
}

}  // namespace
}  // namespace voicedock::peer::testing

namespace voicedock::peer::testing {
namespace {

// Returns the real answer, then shuts the provider down, so the far side disappears right after
// negotiation.
async::Task<std::string> answerAndShutDown(VoicePeer::Exchange exchange,
                                           TestProvider* provider,
                                           std::string offer) {
    std::string answer = co_await exchange(std::move(offer));
    provider->shutdown();
    co_return answer;
}

// True only when there are at least count levels and the last count of them are exactly zero.
bool lastLevelsAreZero(const std::vector<double>& levels, std::size_t count) {
    return levels.size() >= count &&
           std::all_of(levels.end() - static_cast<std::ptrdiff_t>(count), levels.end(),
                       [](double level) { return level == 0; });
}

TEST_F(NativePeerCall, SpeechLevelFollowsTheFarSidesTone) {
    auto peer = makePeer();
    connect(peer, answeredBy(*provider_));
    ASSERT_TRUE(runUntil([&] { return reports_->ready == 1; }));

    ASSERT_TRUE(runUntil([&] {
        return std::any_of(reports_->levels.begin(), reports_->levels.end(),
                           [](double level) { return level > 0.05; });
    }));
    provider_->setTone(false);
    // Five zero levels in a row show the level falls back once the tone stops.
    EXPECT_TRUE(runUntil([&] { return lastLevelsAreZero(reports_->levels, 5); }));

    provider_->setTone(true);
    EXPECT_TRUE(runUntil([&] { return reports_->levels.back() > 0.05; }));
}

TEST_F(NativePeerCall, CloseWhileConnectingCancelsAndAFreshConnectSucceeds) {
    auto peer = makePeer();
    auto first = connect(peer, answeredBy(*provider_));
    // Lets the attempt reach its wait on the stack before close. The empty offerSeen then proves
    // that close came before any offer was sent.
    scheduler_.runUntilIdle();  // the attempt now waits for the stack
    peer->close();
    ASSERT_TRUE(runUntil([&] { return first->done; }));
    EXPECT_TRUE(first->cancelled()) << first->errorMessage();
    EXPECT_TRUE(provider_->offerSeen().empty());

    auto second = connect(peer, answeredBy(*provider_));
    ASSERT_TRUE(runUntil([&] { return reports_->ready == 1; })) << second->errorMessage();
    EXPECT_TRUE(second->succeeded());
    EXPECT_TRUE(reports_->failures.empty());
}

TEST_F(NativePeerCall, SecondConnectDuringNegotiationSupersedesTheFirst) {
    TestProvider other;
    ASSERT_TRUE(other.valid());
    auto peer = makePeer();
    // Shared so that the copies of the lambda made by connect set the same flag.
    auto exchanging = std::make_shared<bool>(false);
    // The 1500 ms delay keeps the first attempt negotiating when the second connect arrives.
    auto slowExchange = [exchanging, slow = answeredBy(*provider_, std::chrono::milliseconds(
                                                                       1500))](std::string offer) {
        *exchanging = true;
        return slow(std::move(offer));
    };
    auto first = connect(peer, slowExchange);
    ASSERT_TRUE(runUntil([&] { return *exchanging; }));

    auto second = connect(peer, answeredBy(other));
    // ready == 1 here comes from the second attempt; the first one must end cancelled.
    ASSERT_TRUE(runUntil([&] { return first->done && reports_->ready == 1; }));
    EXPECT_TRUE(first->cancelled()) << first->errorMessage();
    EXPECT_TRUE(second->succeeded()) << second->errorMessage();
    ASSERT_TRUE(runUntil([&] { return other.channelOpen(); }));
    EXPECT_TRUE(peer->sendGreeting("Ava", "English"));
    // The greeting must reach the provider of the second attempt, not the one the first attempt
    // negotiated with.
    EXPECT_TRUE(runUntil([&] { return other.messages().size() == 1; }));
    EXPECT_TRUE(reports_->failures.empty());
}

TEST_F(NativePeerCall, FarSideClosingTheChannelEndsTheCall) {
    auto peer = makePeer();
    connect(peer, answeredBy(*provider_));
    ASSERT_TRUE(runUntil([&] { return reports_->ready == 1 && provider_->channelOpen(); }));

    provider_->closeChannel();
    ASSERT_TRUE(runUntil([&] { return !reports_->failures.empty(); }));
    runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(reports_->failures,
              std::vector<std::string>{"The native voice event channel ended."});
    EXPECT_FALSE(peer->ready());
    EXPECT_FALSE(peer->canSendCanonicalTurn());
    // Ending the call also drops the last reported speech level to zero.
    EXPECT_EQ(reports_->levels.back(), 0);
}

TEST_F(NativePeerCall, CallWhoseEventChannelNeverOpensTimesOut) {
    auto peer = makePeer();
    // Passed "application" so that the connection comes up but the event channel never opens; the
    // attempt is expected to succeed before the timeout fires.
    auto outcome = connect(peer, answeredBy(*provider_, {}, "application"));
    ASSERT_TRUE(runUntil([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->succeeded()) << outcome->errorMessage();

    ASSERT_TRUE(runUntil([&] { return !reports_->failures.empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(reports_->failures,
              std::vector<std::string>{"The native voice connection timed out."});
    EXPECT_EQ(reports_->ready, 0);
    EXPECT_GE(reports_->stopRingback, 1);  // the connection itself did come up
}

TEST_F(NativePeerCall, AnswerWithoutAudioFailsTheAttempt) {
    auto peer = makePeer();
    // Passed "audio" so the answer carries no audio, which must fail the attempt with the
    // preparation message.
    auto outcome = connect(peer, answeredBy(*provider_, {}, "audio"));
    ASSERT_TRUE(runUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->errorMessage(), "Could not prepare the native voice connection.");

    // The peer is idle and can set up the next attempt.
    TestProvider other;
    auto retry = connect(peer, answeredBy(other));
    EXPECT_TRUE(runUntil([&] { return reports_->ready == 1; })) << retry->errorMessage();
}

TEST_F(NativePeerCall, FarSideThatVanishesBeforeConnectingEndsTheCall) {
    auto peer = makePeer();
    // The exchange is captured by value, so each offer goes to answerAndShutDown with the same
    // answering function.
    auto answerThenVanish = [this, exchange = answeredBy(*provider_)](std::string offer) {
        return answerAndShutDown(exchange, provider_.get(), std::move(offer));
    };
    auto outcome = connect(peer, answerThenVanish);
    ASSERT_TRUE(runUntil([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->succeeded()) << outcome->errorMessage();

    ASSERT_TRUE(runUntil([&] { return !reports_->failures.empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(reports_->failures, std::vector<std::string>{"The native voice connection ended."});
    EXPECT_EQ(reports_->ready, 0);
    EXPECT_FALSE(peer->canSendCanonicalTurn());
}

// The far side in a network namespace of its own, behind the veth pair, so that taking its
// link down cuts the call off as a vanished provider would.
class NativePeerCallAcrossALink : public PeerCallTest {
  protected:
    void SetUp() override {
        PeerCallTest::SetUp();
        // Continuing after a fatal failure in the base SetUp would use a fixture that is only
        // partly set up.
        if (HasFatalFailure()) {
            return;
        }
        // The provider from the base SetUp is dropped before the far side is separated. It is then
        // replaced by one built on the far side.
        provider_.reset();
        ASSERT_TRUE(network_.separateFarSide()) << network_.error();
        provider_ = farSideProvider();
        ASSERT_TRUE(provider_ && provider_->valid()) << network_.error();
    }

    std::unique_ptr<TestProvider> farSideProvider() {
        std::unique_ptr<TestProvider> provider;
        // The provider is constructed inside the callback, so it is created on the far side.
        network_.onFarSide([&provider] { provider = std::make_unique<TestProvider>(); });
        return provider;
    }

    std::size_t disconnectEvents() const {
        // Counts only the disconnect events the peer sends, so a repeated disconnect would show
        // up.
        return static_cast<std::size_t>(std::count(reports_->events.begin(), reports_->events.end(),
                                                   realtime::dataChannelDisconnectedEvent()));
    }
};

TEST_F(NativePeerCallAcrossALink,
       FarSideWhoseLinkGoesDownIsLostAfterFiveSecondsOfSilenceAndFifteenMore) {
    auto peer = makePeer();
    connect(peer, answeredBy(*provider_));
    ASSERT_TRUE(runUntil([&] { return reports_->ready == 1 && provider_->channelOpen(); }));
    ASSERT_TRUE(
        runUntil([&] { return !reports_->levels.empty() && reports_->levels.back() > 0.05; }));
    // Kept so that exactly one more ringback stop can be required at the disconnect.
    const int stopRingback = reports_->stopRingback;

    // webrtcbin alone would keep the call up for about 50 s, until its consent check fails.
    ASSERT_TRUE(network_.setFarSideLink(PrivateNetwork::Link::down)) << network_.error();
    const auto down = std::chrono::steady_clock::now();
    ASSERT_TRUE(runUntil([&] { return disconnectEvents() == 1; }, std::chrono::seconds(8)));
    const auto disconnected = std::chrono::steady_clock::now() - down;
    // The test name asks for five seconds of silence; 4500 ms leaves half a second for timing, and
    // the 8 s bound caps the delay.
    EXPECT_GE(disconnected, std::chrono::milliseconds(4500));
    EXPECT_EQ(reports_->stopRingback, stopRingback + 1);
    EXPECT_EQ(reports_->levels.back(), 0);
    EXPECT_FALSE(peer->canSendCanonicalTurn());
    // A disconnect alone is not a failure; the call stays pending until it is lost.
    EXPECT_TRUE(reports_->failures.empty());

    ASSERT_TRUE(runUntil([&] { return !reports_->failures.empty(); }, std::chrono::seconds(20)));
    const auto lost = std::chrono::steady_clock::now() - down;
    // Fifteen more seconds, less 100 ms of tolerance, must pass between the disconnect and the
    // loss.
    EXPECT_GE(lost, disconnected + std::chrono::milliseconds(14900));
    EXPECT_EQ(reports_->failures,
              std::vector<std::string>{"The native voice connection was lost."});
    EXPECT_FALSE(peer->ready());
    // The loss must not send a second disconnect event.
    EXPECT_EQ(disconnectEvents(), 1u);

    // The call's next attempt finds the peer idle and connects once the far side is back.
    ASSERT_TRUE(network_.setFarSideLink(PrivateNetwork::Link::up)) << network_.error();
    // A new provider is built once the link is up again, since the old one was cut off.
    auto other = farSideProvider();
    ASSERT_TRUE(other && other->valid());
    auto retry = connect(peer, answeredBy(*other));
    // ready reaches 2 because the first call's ready is still counted.
    EXPECT_TRUE(runUntil([&] { return reports_->ready == 2; })) << retry->errorMessage();
}

TEST_F(NativePeerCallAcrossALink, ShortOutageOfTheFarSidesLinkLeavesTheCallUp) {
    auto peer = makePeer();
    connect(peer, answeredBy(*provider_));
    ASSERT_TRUE(runUntil([&] { return reports_->ready == 1 && provider_->channelOpen(); }));

    ASSERT_TRUE(network_.setFarSideLink(PrivateNetwork::Link::down)) << network_.error();
    // Three seconds is shorter than the silence that reads as a disconnect.
    runFor(std::chrono::seconds(3));
    ASSERT_TRUE(network_.setFarSideLink(PrivateNetwork::Link::up)) << network_.error();

    // Well past the moment a longer silence would have read as "disconnected".
    const std::size_t levelsBefore = reports_->levels.size();
    // Levels from after the outage must show the tone again, so audio really resumed.
    runFor(std::chrono::seconds(6));
    EXPECT_EQ(disconnectEvents(), 0u);
    EXPECT_TRUE(reports_->failures.empty());
    EXPECT_TRUE(peer->ready());
    EXPECT_TRUE(std::any_of(reports_->levels.begin() + static_cast<std::ptrdiff_t>(levelsBefore),
                            reports_->levels.end(), [](double level) { return level > 0.05; }));
    EXPECT_TRUE(peer->sendGreeting("Ava", "English"));
    EXPECT_TRUE(runUntil([&] { return provider_->messages().size() == 1; }));
}

TEST_F(NativePeerCall, ProductionFactoryMakesAPeerThatConnects) {
    const VoicePeerFactory factory = gst::makeNativePeerFactory(scheduler_, pulseConnection_);
    // A copy of the shared reports keeps them alive for as long as the callbacks exist.
    auto reports = reports_;
    const std::shared_ptr<VoicePeer> peer = factory({
        .onReady = [reports] { ++reports->ready; },
        .onFailure = [reports](std::string message) { reports->failures.push_back(message); },
        .onEvent = [reports](nlohmann::json event) { reports->events.push_back(event); },
        .onSpeechLevel = [reports](double level) { reports->levels.push_back(level); },
        .onStopRingback = [reports] { ++reports->stopRingback; },
    });
    // The cast fails unless the production factory returns a NativePeer, which connect needs.
    auto native = std::dynamic_pointer_cast<NativePeer>(peer);
    ASSERT_TRUE(native);
    peers_.push_back(native);
    auto outcome = connect(native, answeredBy(*provider_));
    EXPECT_TRUE(runUntil([&] { return reports_->ready == 1; })) << outcome->errorMessage();
    EXPECT_TRUE(peer->canSendCanonicalTurn());
}

}  // namespace
}  // namespace voicedock::peer::testing
