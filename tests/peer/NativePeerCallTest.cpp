#include "peer/PeerCallHarness.h"

#include "peer/RealtimeMessages.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace voicedock::peer::testing {
namespace {

using ::testing::HasSubstr;

class NativePeerCall : public PeerCallTest {};

TEST_F(NativePeerCall, BecomesReadyAndCarriesEventsBothWays) {
    auto peer = makePeer();
    auto outcome = connect(peer, answeredBy(*provider_));
    ASSERT_TRUE(runUntil([&] { return reports_->ready == 1; })) << outcome->error;
    EXPECT_TRUE(outcome->succeeded);
    EXPECT_GE(reports_->stopRingback, 1);

    const std::string offer = provider_->offerSeen();
    EXPECT_THAT(offer, HasSubstr("a=msid:orvane-private-voice orvane-microphone"));
    EXPECT_THAT(offer, HasSubstr("a=sendrecv"));
    EXPECT_THAT(offer, HasSubstr("OPUS/48000"));
    EXPECT_THAT(offer, HasSubstr("a=candidate:"));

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
    loop_.runFor(std::chrono::milliseconds(200));
    ASSERT_EQ(reports_->events.size(), 2u);
    EXPECT_EQ(reports_->events[0]["type"], "session.created");
    EXPECT_EQ(reports_->events[1]["type"], "response.done");
    EXPECT_TRUE(reports_->failures.empty());
}

}  // namespace
}  // namespace voicedock::peer::testing
