/*
 * Tests how the call reacts to events from the peer's provider. Agent transcript deltas make it
 * speak and build an agent caption, and a done event starts a 450 ms tail before it listens again.
 * User speech and user transcription take over at once. A parameterised suite checks which event
 * types, even before the peer is ready, stop the ringback or withdraw the pending greeting. Type
 * names are matched exactly, so other spellings have no effect.
 */
#include "call/VoiceCallTest.h"

#include <gmock/gmock.h>

#include <cctype>

namespace voicedock::testing {

using namespace std::chrono_literals;
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

TEST_F(VoiceCallTest, AgentSpeechFallsBackToListeningAfterItsTail) {
    FakePeer& peer = goLive();
    peer.event(agentDelta("item_1", "Hello"));
    EXPECT_EQ(call->phase(), Phase::speaking);
    peer.event(agentDelta("item_1", " there"));
    peer.event(agentDone("item_1", "Hello there"));
    EXPECT_EQ(call->phase(), Phase::speaking);
    // 449 ms and then 1 ms pin the tail after done at exactly 450 ms.
    advance(449ms);
    EXPECT_EQ(call->phase(), Phase::speaking);
    advance(1ms);
    EXPECT_EQ(call->phase(), Phase::listening);
    // The trail holds two speaking entries in a row, so it records every phase report, not only
    // changes.
    EXPECT_THAT(phaseTrail(), ElementsAre(Phase::ready, Phase::connecting, Phase::listening,
                                          Phase::speaking, Phase::speaking, Phase::listening));
    ASSERT_EQ(call->captions().size(), 1u);
    EXPECT_EQ(call->captions()[0].text, "Hello there");
    EXPECT_TRUE(call->captions()[0].final);
    EXPECT_EQ(call->captions()[0].speaker, "Mira");
}

TEST_F(VoiceCallTest, ANewDeltaWithinTheTailKeepsSpeaking) {
    FakePeer& peer = goLive();
    // Both names of the transcript events count the same.
    peer.event(
        providerEvent("response.audio_transcript.delta", {{"item_id", "i1"}, {"delta", "A"}}));
    peer.event(
        providerEvent("response.audio_transcript.done", {{"item_id", "i1"}, {"transcript", "A"}}));
    // 300 ms into the 450 ms tail, a delta for a new item cancels it. With no done for that item,
    // the call keeps speaking.
    advance(300ms);
    peer.event(agentDelta("item_2", "B"));
    advance(300ms);
    EXPECT_EQ(call->phase(), Phase::speaking);
    advance(5s);
    EXPECT_EQ(call->phase(), Phase::speaking);
}

TEST_F(VoiceCallTest, UserSpeechTakesOverAtOnce) {
    FakePeer& peer = goLive();
    peer.event(agentDelta("item_1", "Let me"));
    peer.event(agentDone("item_1", "Let me"));
    // Speech start cuts the agent's tail short and switches to listening; speech stop then moves
    // to thinking.
    peer.event(providerEvent("input_audio_buffer.speech_started", {{"item_id", "u1"}}));
    EXPECT_EQ(call->phase(), Phase::listening);
    peer.event(providerEvent("input_audio_buffer.speech_stopped", {{"item_id", "u1"}}));
    EXPECT_EQ(call->phase(), Phase::thinking);
    // The cancelled tail does not come back.
    advance(1s);
    EXPECT_EQ(call->phase(), Phase::thinking);
}

TEST_F(VoiceCallTest, UserTranscriptionBuildsTheUserCaption) {
    FakePeer& peer = goLive();
    // Deltas for the same item are appended to one caption. The completed transcript then replaces
    // the caption with trimmed text and marks it final.
    peer.event(providerEvent("conversation.item.input_audio_transcription.delta",
                             {{"item_id", "u1"}, {"delta", "Boo"}}));
    peer.event(providerEvent("conversation.item.input_audio_transcription.delta",
                             {{"item_id", "u1"}, {"delta", "k it"}}));
    ASSERT_EQ(call->captions().size(), 1u);
    EXPECT_EQ(call->captions()[0].text, "Book it");
    EXPECT_FALSE(call->captions()[0].final);
    peer.event(providerEvent("conversation.item.input_audio_transcription.completed",
                             {{"item_id", "u1"}, {"transcript", "Book it. "}}));
    EXPECT_EQ(call->captions()[0].text, "Book it.");
    EXPECT_TRUE(call->captions()[0].final);
    EXPECT_TRUE(call->captions()[0].human);
    EXPECT_EQ(call->captions()[0].speaker, "You");
    EXPECT_EQ(call->captions()[0].providerItemID, "u1");
    EXPECT_EQ(call->phase(), Phase::listening);
}

TEST_F(VoiceCallTest, ANumericDeltaStillMeansSpeaking) {
    FakePeer& peer = goLive();
    // A delta that is not text still marks the agent as speaking, but it adds no caption.
    peer.event(providerEvent("response.output_audio_transcript.delta", {{"delta", 42}}));
    EXPECT_EQ(call->phase(), Phase::speaking);
    EXPECT_TRUE(call->captions().empty());
}

// One provider event type and whether it should stop the ringback and withdraw the greeting.
struct SideEffectCase {
    std::string type;
    bool stopsRingback;
    bool withdrawsGreeting;
};

class ProviderEventSideEffects : public VoiceCallTest,
                                 public ::testing::WithParamInterface<SideEffectCase> {};

TEST_P(ProviderEventSideEffects, StopRingbackAndWithdrawGreetingAsTheTypeSays) {
    const SideEffectCase& c = GetParam();
    FakePeer& peer = connectPeer();
    // Events may come before the peer reports ready.
    peer.event(providerEvent(c.type));
    EXPECT_EQ(ringbackStops(), c.stopsRingback ? 1u : 0u);
    EXPECT_EQ(call->phase(), Phase::connecting);

    peer.ready();
    advance(1400ms);
    // Waiting 1400 ms after ready gives one greeting unless this type withdrew it.
    EXPECT_EQ(peer.greetings.size(), c.withdrawsGreeting ? 0u : 1u);
}

// "error" stops the ringback but keeps the greeting. "Response.created" does nothing, which shows
// that type names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Types,
    ProviderEventSideEffects,
    ::testing::Values(SideEffectCase{"error", true, false},
                      SideEffectCase{"output_audio_buffer.started", true, true},
                      SideEffectCase{"response.created", true, true},
                      SideEffectCase{"response.done", true, true},
                      SideEffectCase{"input_audio_buffer.committed", false, true},
                      SideEffectCase{"conversation.item.input_audio_transcription.failed", false,
                                     true},
                      SideEffectCase{"session.updated", false, false},
                      SideEffectCase{"Response.created", false, false},
                      SideEffectCase{"output_audio_buffer.stopped", false, false}),
    [](const auto& caseInfo) {
        // Generated test names may hold only letters, digits and underscores, so each other
        // character becomes '_'.
        std::string name;
        for (const char ch : caseInfo.param.type) {
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST_F(VoiceCallTest, DataChannelDisconnectedIsForTheTurnEngineOnly) {
    // Builds a new call for each setting of canonical DM turns. In both, the event changes nothing
    // the call exposes: no notification, no ringback stop, no phase change and no close.
    for (const bool turns : {false, true}) {
        VoiceGrant grant = defaultGrant();
        grant.canonicalDMTurns = turns;
        create(grant);
        FakePeer& peer = connectPeer();
        const std::size_t notified = notifications.size();
        peer.event(providerEvent("orvane.native.data_channel_disconnected", {{"item_id", "x"}}));
        EXPECT_EQ(notifications.size(), notified) << turns;
        EXPECT_EQ(ringbackStops(), 0u) << turns;
        EXPECT_EQ(call->phase(), Phase::connecting) << turns;
        EXPECT_FALSE(peer.closed) << turns;
    }
}

}  // namespace
}  // namespace voicedock::testing
