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
    EXPECT_EQ(nlohmann::json::parse(messages[1])["item"]["output"],
              R"({"state":"completed","text":"a\/b"})");
    EXPECT_EQ(messages[2], realtime::turnReplyEvent());

    // Only JSON objects become events, in the order they came.
    ASSERT_TRUE(provider_->send(R"({"type":"session.created"})"));
    ASSERT_TRUE(provider_->send(R"(["not","an","object"])"));
    ASSERT_TRUE(provider_->send("not json"));
    ASSERT_TRUE(provider_->send(R"({"type":"response.done"})"));
    ASSERT_TRUE(runUntil([&] { return reports_->events.size() >= 2; }));
    runFor(std::chrono::milliseconds(200));
    ASSERT_EQ(reports_->events.size(), 2u);
    EXPECT_EQ(reports_->events[0]["type"], "session.created");
    EXPECT_EQ(reports_->events[1]["type"], "response.done");
    EXPECT_TRUE(reports_->failures.empty());
}

}  // namespace
}  // namespace voicedock::peer::testing

namespace voicedock::peer::testing {
namespace {

async::Task<std::string> answerAndShutDown(VoicePeer::Exchange exchange,
                                           TestProvider* provider,
                                           std::string offer) {
    std::string answer = co_await exchange(std::move(offer));
    provider->shutdown();
    co_return answer;
}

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
    EXPECT_TRUE(runUntil([&] { return lastLevelsAreZero(reports_->levels, 5); }));

    provider_->setTone(true);
    EXPECT_TRUE(runUntil([&] { return reports_->levels.back() > 0.05; }));
}

TEST_F(NativePeerCall, CloseWhileConnectingCancelsAndAFreshConnectSucceeds) {
    auto peer = makePeer();
    auto first = connect(peer, answeredBy(*provider_));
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
    auto exchanging = std::make_shared<bool>(false);
    auto slowExchange = [exchanging, slow = answeredBy(*provider_, std::chrono::milliseconds(
                                                                       1500))](std::string offer) {
        *exchanging = true;
        return slow(std::move(offer));
    };
    auto first = connect(peer, slowExchange);
    ASSERT_TRUE(runUntil([&] { return *exchanging; }));

    auto second = connect(peer, answeredBy(other));
    ASSERT_TRUE(runUntil([&] { return first->done && reports_->ready == 1; }));
    EXPECT_TRUE(first->cancelled()) << first->errorMessage();
    EXPECT_TRUE(second->succeeded()) << second->errorMessage();
    ASSERT_TRUE(runUntil([&] { return other.channelOpen(); }));
    EXPECT_TRUE(peer->sendGreeting("Ava", "English"));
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
    EXPECT_EQ(reports_->levels.back(), 0);
}

TEST_F(NativePeerCall, CallWhoseEventChannelNeverOpensTimesOut) {
    auto peer = makePeer();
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

TEST_F(NativePeerCall, FarSideVanishingAfterReadinessIsReported) {
    auto peer = makePeer();
    connect(peer, answeredBy(*provider_));
    ASSERT_TRUE(runUntil([&] { return reports_->ready == 1 && provider_->channelOpen(); }));

    // Without consent checks webrtcbin would never notice; with them the ICE agent gives the
    // connection up after about 50 s of silence from the far side.
    provider_->shutdown();
    ASSERT_TRUE(runUntil([&] { return !reports_->failures.empty(); }, std::chrono::seconds(90)));
    EXPECT_EQ(reports_->failures, std::vector<std::string>{"The native voice connection ended."});
    EXPECT_FALSE(peer->ready());
    EXPECT_EQ(reports_->levels.back(), 0);
}

TEST_F(NativePeerCall, ProductionFactoryMakesAPeerThatConnects) {
    const VoicePeerFactory factory = gst::makeNativePeerFactory(scheduler_, pulseConnection_);
    auto reports = reports_;
    const std::shared_ptr<VoicePeer> peer = factory({
        .onReady = [reports] { ++reports->ready; },
        .onFailure = [reports](std::string message) { reports->failures.push_back(message); },
        .onEvent = [reports](nlohmann::json event) { reports->events.push_back(event); },
        .onSpeechLevel = [reports](double level) { reports->levels.push_back(level); },
        .onStopRingback = [reports] { ++reports->stopRingback; },
    });
    auto native = std::dynamic_pointer_cast<NativePeer>(peer);
    ASSERT_TRUE(native);
    peers_.push_back(native);
    auto outcome = connect(native, answeredBy(*provider_));
    EXPECT_TRUE(runUntil([&] { return reports_->ready == 1; })) << outcome->errorMessage();
    EXPECT_TRUE(peer->canSendCanonicalTurn());
}

}  // namespace
}  // namespace voicedock::peer::testing
