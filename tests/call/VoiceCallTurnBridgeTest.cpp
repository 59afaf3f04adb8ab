/*
 * Tests how a call bridges canonical DM turns. When the grant enables them, a finished user
 * utterance whose response calls the turn function makes the call write a dm_turn request to the
 * host, and the host's result goes back to the peer as that function call's output. A request with
 * no completed result gets one pending answer 125 seconds after it was written, and only the
 * newest request keeps that timer. The cases check that a mute, a peer that cannot send turns, a
 * call not yet ready, a reconnection, a lost data channel and the end of the call each suppress
 * requests or answers.
 */
#include "call/VoiceCallTest.h"

#include <gmock/gmock.h>

namespace voicedock::testing {

using namespace std::chrono_literals;
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using State = CanonicalTurnResult::State;

// One user utterance that the model answers with one call of the turn function.
std::vector<json> utterance(const std::string& tag, const std::string& text) {
    // Item, response and call IDs are derived from the tag, so call "call_a" in expected outputs
    // belongs to utterance "a". The events come in the order speech start, commit, response
    // created, transcription completed, response done; the mute test splits them after the commit.
    const std::string item = "item_" + tag;
    const std::string response = "resp_" + tag;
    return {
        providerEvent("input_audio_buffer.speech_started", {{"item_id", item}}),
        providerEvent("input_audio_buffer.committed", {{"item_id", item}}),
        providerEvent("response.created",
                      {{"response", {{"id", response}, {"output", json::array()}}}}),
        providerEvent("conversation.item.input_audio_transcription.completed",
                      {{"item_id", item}, {"content_index", 0}, {"transcript", text}}),
        providerEvent("response.done",
                      {{"response",
                        {{"id", response},
                         {"status", "completed"},
                         {"output", json::array({{{"type", "function_call"},
                                                  {"id", "fc_" + tag},
                                                  {"name", "ask_called_de"},
                                                  {"status", "completed"},
                                                  {"arguments", "{}"},
                                                  {"call_id", "call_" + tag}}})}}}}),
    };
}

class VoiceCallTurnTest : public VoiceCallTest {
  protected:
    // Replaces the base SetUp instead of calling it, so only one call is built, from a grant with
    // canonical turns on.
    void SetUp() override {
        VoiceGrant grant = defaultGrant();
        grant.canonicalDMTurns = true;
        create(grant);
    }

    // The request written to the host for the utterance, if any.
    std::optional<Uuid> speak(FakePeer& peer, const std::string& tag, const std::string& text) {
        // Compares the request-line count before and after feeding the utterance; no new line
        // means no turn was requested, reported as nullopt. Only the newest line is checked, and
        // its request_id is what results must quote.
        const std::size_t before = requestLines().size();
        for (const json& event : utterance(tag, text)) {
            peer.event(event);
        }
        const auto lines = requestLines();
        if (lines.size() == before) {
            return std::nullopt;
        }
        const json request = json::parse(lines.back());
        EXPECT_EQ(request["type"], "dm_turn");
        EXPECT_EQ(request["text"], text);
        return Uuid::parse(request["request_id"].get<std::string>());
    }

    // Captured output mixes ringback-stop markers with JSON request lines; dropping the markers
    // leaves only turn requests.
    std::vector<std::string> requestLines() {
        std::vector<std::string> lines;
        for (const std::string& line : output.lines()) {
            if (line != "ringback-stop") {
                lines.push_back(line);
            }
        }
        return lines;
    }

    static CanonicalTurnResult result(const Uuid& id,
                                      State state,
                                      std::optional<std::string> text = std::nullopt) {
        // "dm_turn_result" is the message type; text stays empty unless a test supplies one.
        return {"dm_turn_result", id, state, std::move(text)};
    }
};

TEST_F(VoiceCallTurnTest, TurnsDisabledNeverReachTheEngine) {
    // The default grant has canonical turns off, so neither the utterance nor a result for a
    // random ID may produce anything; only the ringback stop from going live remains in the
    // output.
    create(defaultGrant());
    FakePeer& peer = goLive();
    for (const json& event : utterance("a", "Book a table")) {
        peer.event(event);
    }
    EXPECT_TRUE(requestLines().empty());
    call->receiveCanonicalTurnResult(result(Uuid::random(), State::completed, "ok"));
    advance(200s);
    EXPECT_TRUE(peer.outputs.empty());
    EXPECT_THAT(output.lines(), ElementsAre("ringback-stop"));
}

TEST_F(VoiceCallTurnTest, AnUnansweredRequestGetsAPendingAnswerAfter125Seconds) {
    FakePeer& peer = goLive();
    const auto request = speak(peer, "a", "Book a table for two.");
    ASSERT_TRUE(request);
    EXPECT_EQ(requestLines().size(), 1u);

    // The timer fires exactly at 125 seconds: one nanosecond earlier nothing has been sent, and
    // 200 more seconds bring no second answer.
    advance(125s - 1ns);
    EXPECT_TRUE(peer.outputs.empty());
    advance(1ns);
    EXPECT_THAT(peer.outputs,
                ElementsAre(CanonicalTurn::Output{"call_a", State::pending, std::nullopt}));
    advance(200s);
    EXPECT_EQ(peer.outputs.size(), 1u);
}

TEST_F(VoiceCallTurnTest, ACompletedResultCancelsTheOverdueAnswer) {
    FakePeer& peer = goLive();
    const auto request = speak(peer, "a", "What's on tonight?");
    ASSERT_TRUE(request);
    advance(60s);
    // A completed result 60 seconds in is sent at once with its text, and the pending answer due
    // at 125 seconds never follows.
    call->receiveCanonicalTurnResult(result(*request, State::completed, "A film at 8."));
    EXPECT_THAT(peer.outputs,
                ElementsAre(CanonicalTurn::Output{"call_a", State::completed, "A film at 8."}));
    advance(200s);
    EXPECT_EQ(peer.outputs.size(), 1u);
}

TEST_F(VoiceCallTurnTest, ASentResultLeavesTheTimerRunning) {
    FakePeer& peer = goLive();
    const auto request = speak(peer, "a", "Ping");
    ASSERT_TRUE(request);
    // A sent state is not an answer: nothing reaches the peer and the pending answer still fires
    // at 125 seconds.
    call->receiveCanonicalTurnResult(result(*request, State::sent));
    EXPECT_TRUE(peer.outputs.empty());
    advance(125s);
    EXPECT_THAT(peer.outputs,
                ElementsAre(CanonicalTurn::Output{"call_a", State::pending, std::nullopt}));
}

TEST_F(VoiceCallTurnTest, OnlyTheNewestRequestHasATimer) {
    FakePeer& peer = goLive();
    const auto first = speak(peer, "a", "First");
    advance(10s);
    const auto second = speak(peer, "b", "Second");
    ASSERT_TRUE(first && second);

    // Request a is written at 0 s and b at 10 s. The late result for a is dropped. At 125 s, when
    // a's timer would have fired, nothing comes; b's fires at 135 s, ten seconds later.
    call->receiveCanonicalTurnResult(result(*first, State::completed, "late"));
    EXPECT_TRUE(peer.outputs.empty());
    advance(115s);
    EXPECT_TRUE(peer.outputs.empty());
    advance(10s);
    EXPECT_THAT(peer.outputs,
                ElementsAre(CanonicalTurn::Output{"call_b", State::pending, std::nullopt}));
}

TEST_F(VoiceCallTurnTest, MutingDropsTheUtteranceAndItsAnswers) {
    FakePeer& peer = goLive();
    const auto request = speak(peer, "a", "Hello");
    ASSERT_TRUE(request);
    // The mute discards the outstanding request, so both its completed result and its timer
    // produce nothing.
    call->toggleMute();
    call->receiveCanonicalTurnResult(result(*request, State::completed, "Hi"));
    advance(125s);
    EXPECT_TRUE(peer.outputs.empty());

    // An utterance cut by a mute does not become a turn, even after unmuting.
    call->toggleMute();
    const auto events = utterance("b", "Half");
    // Speech start and commit arrive while unmuted, then a mute and an unmute come before the
    // rest; the request count stays at one, the line from "a".
    peer.event(events[0]);
    peer.event(events[1]);
    call->toggleMute();
    call->toggleMute();
    for (std::size_t i = 2; i < events.size(); ++i) {
        peer.event(events[i]);
    }
    EXPECT_EQ(requestLines().size(), 1u);
}

TEST_F(VoiceCallTurnTest, NoTurnWhileThePeerCannotSendThem) {
    // The fake peer factory is told to make peers that report they cannot send canonical turns.
    peers->script.canSendCanonicalTurn = false;
    FakePeer& peer = goLive();
    EXPECT_FALSE(speak(peer, "a", "Anyone?"));
}

TEST_F(VoiceCallTurnTest, NoTurnBeforeTheCallIsReady) {
    // connectPeer leaves the peer connected but not ready, so an utterance then writes no request;
    // after ready() the next one does.
    FakePeer& peer = connectPeer();
    EXPECT_FALSE(speak(peer, "a", "Too early"));
    peer.ready();
    settle();
    EXPECT_TRUE(speak(peer, "b", "Now"));
}

TEST_F(VoiceCallTurnTest, AnAnswerAskedBeforeAReconnectionNeverReachesTheNewPeer) {
    FakePeer& first = goLive();
    const auto request = speak(first, "a", "Hello");
    ASSERT_TRUE(request);
    first.fail();
    // After 650 ms of virtual time the factory has made a second peer to replace the failed one.
    advance(650ms);
    ASSERT_EQ(peers->count(), 2u);
    FakePeer& second = peers->last();
    second.ready();
    settle();
    // The result answers a request made on the first peer; neither peer gets it, nor a pending
    // answer at 125 seconds.
    call->receiveCanonicalTurnResult(result(*request, State::completed, "Hi"));
    advance(125s);
    EXPECT_TRUE(second.outputs.empty());
    EXPECT_TRUE(first.outputs.empty());
}

TEST_F(VoiceCallTurnTest, ResultsAfterTheChannelWentDownProduceNothing) {
    FakePeer& peer = goLive();
    const auto request = speak(peer, "a", "Hello");
    ASSERT_TRUE(request);
    // The provider event reporting that the data channel went down.
    peer.event(providerEvent("orvane.native.data_channel_disconnected"));
    call->receiveCanonicalTurnResult(result(*request, State::completed, "Hi"));
    advance(125s);
    EXPECT_TRUE(peer.outputs.empty());
}

TEST_F(VoiceCallTurnTest, TheEndCancelsTheOverdueAnswer) {
    FakePeer& peer = goLive();
    ASSERT_TRUE(speak(peer, "a", "Hello"));
    // Ending with server notification cancels the timer, and the peer's last recorded call is a
    // close.
    static_cast<void>(endCall(true));
    advance(200s);
    EXPECT_TRUE(peer.outputs.empty());
    EXPECT_EQ(peer.calls.back(), "close");
}

}  // namespace
}  // namespace voicedock::testing
