/*
 * Feeds the call provider events and watch events of the wrong shape, and host results that match
 * no request, and checks that nothing changes: no captions, notifications, phase change, new peers
 * or new watch requests. The fixture turns on canonical DM turns, so these inputs also reach the
 * turn-handling paths. wrongValues supplies one value of every JSON kind, plus an empty string and
 * an empty array, for each member that should be text or an object. The two type lists name every
 * provider and watch type the tests send, so each type gets members of every wrong kind.
 */
#include "call/VoiceCallTest.h"

#include <gmock/gmock.h>

namespace voicedock::testing {

using namespace std::chrono_literals;
namespace {

using nlohmann::json;

// Values of every JSON kind, for members that must be text or objects.
std::vector<json> wrongValues() {
    return {json(nullptr), json(true),         json(7),
            json(-2.5),    json::array({"x"}), json::object({{"nested", "x"}}),
            json(""),      json::array()};
}

// Provider event types that carry item IDs, deltas or transcripts, or that change the phase,
// ringback or greeting.
const std::vector<std::string> kProviderTypes{
    "conversation.item.input_audio_transcription.delta",
    "conversation.item.input_audio_transcription.completed",
    "response.output_audio_transcript.delta",
    "response.output_audio_transcript.done",
    "response.audio_transcript.delta",
    "response.audio_transcript.done",
    "response.created",
    "response.done",
    "input_audio_buffer.committed",
    "input_audio_buffer.speech_started",
    "input_audio_buffer.speech_stopped",
    "orvane.native.data_channel_disconnected",
};

// Watch types, of which the voice.session ones act on their type alone.
const std::vector<std::string> kWatchTypes{
    "voice.user.transcript.partial", "voice.assistant.transcript.partial",
    "voice.user.transcript.final",   "voice.assistant.transcript.final",
    "voice.session.degraded",        "voice.session.reconnecting",
    "voice.session.ended",
};

class VoiceCallMalformedTest : public VoiceCallTest {
  protected:
    // Turns on canonical DM turns, so malformed events also reach that handling.
    void SetUp() override {
        VoiceGrant grant = defaultGrant();
        grant.canonicalDMTurns = true;
        create(grant);
    }
};

TEST_F(VoiceCallMalformedTest, ProviderEventsOfTheWrongShapeChangeNothing) {
    FakePeer& peer = goLive();
    call->maintainGrant();
    settle();
    const std::size_t notified = notifications.size();

    // Not objects, or without a text type.
    for (const json& event : wrongValues()) {
        peer.event(event);
        // The wrong value as the type, with well-formed members, must not be read as any known
        // type.
        peer.event({{"type", event}, {"item_id", "i"}, {"delta", "d"}, {"transcript", "t"}});
    }
    peer.event(json::object());
    // Member names are case-sensitive: "Type" is not read as the type.
    peer.event({{"Type", "input_audio_buffer.speech_stopped"}});
    settle();
    EXPECT_EQ(notifications.size(), notified);
    // The phase is listening from goLive, because no event above moved it.
    EXPECT_EQ(call->phase(), Phase::listening);

    // Known types with members of every wrong kind: no caption, no crash.
    for (const std::string& type : kProviderTypes) {
        for (const json& value : wrongValues()) {
            peer.event({{"type", type},
                        {"item_id", value},
                        {"delta", value},
                        {"transcript", value},
                        {"response", value},
                        {"event_id", value}});
        }
    }
    advance(1s);
    EXPECT_TRUE(call->captions().empty());
    EXPECT_NE(call->phase(), Phase::ended);
    EXPECT_FALSE(call->canRetry());
    EXPECT_EQ(peers->count(), 1u);
    // The only output line is the one ringback stop that readiness caused.
    EXPECT_THAT(output.lines(), ::testing::ElementsAre("ringback-stop"));
}

TEST_F(VoiceCallMalformedTest, WatchEventsOfTheWrongShapeChangeNothing) {
    goLive();
    call->maintainGrant();
    settle();
    const Phase before = call->phase();

    for (const json& value : wrongValues()) {
        service->sendEvent({{"type", value}, {"payload", {{"text", "x"}}}});
        for (const std::string& type : kWatchTypes) {
            if (type.starts_with("voice.session.")) {
                // These act whatever their payload; their type's kind is what is under test.
                service->sendEvent({{"type", json::array({type})}});
                continue;
            }
            // Each wrong value stands both as the whole payload and as every member inside it.
            service->sendEvent({{"type", type}, {"payload", value}});
            service->sendEvent(
                {{"type", type},
                 {"payload", {{"item_id", value}, {"delta", value}, {"text", value}}}});
        }
    }
    // An array, a bare string and cut-off JSON are not events, so none of them ends the session.
    service->sendLine("data: [1,2]");
    service->sendLine("data: \"voice.session.ended\"");
    service->sendLine("data: {\"type\": \"voice.session.ended\"");
    settle();
    advance(2s);
    EXPECT_EQ(call->phase(), before);
    EXPECT_TRUE(call->captions().empty());
    // Still one watch request: malformed input neither ends nor reopens the stream.
    EXPECT_EQ(service->count("events"), 1u);
    EXPECT_FALSE(service->shutDown);
}

TEST_F(VoiceCallMalformedTest, HostResultsForUnknownRequestsAreConsumed) {
    FakePeer& peer = goLive();
    for (const auto state :
         {CanonicalTurnResult::State::sent, CanonicalTurnResult::State::completed,
          CanonicalTurnResult::State::failed, CanonicalTurnResult::State::pending}) {
        // A random ID matches no request that was sent, and the other kind with a nil ID is also
        // unknown. Both are consumed in every state without output to the peer.
        call->receiveCanonicalTurnResult({"dm_turn_result", Uuid::random(), state, "text"});
        call->receiveCanonicalTurnResult({"something_else", Uuid{}, state, std::nullopt});
    }
    EXPECT_TRUE(peer.outputs.empty());
    static_cast<void>(endCall(false));
    // After the end, a late result for an unknown request is also dropped.
    call->receiveCanonicalTurnResult(
        {"dm_turn_result", Uuid::random(), CanonicalTurnResult::State::completed, "late"});
    EXPECT_TRUE(peer.outputs.empty());
}

}  // namespace
}  // namespace voicedock::testing
