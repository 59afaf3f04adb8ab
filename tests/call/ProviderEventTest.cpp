/*
 * Table-driven tests for ProviderEvent::classify, which turns one decoded provider JSON message
 * into the effects the call acts on. Those effects are: stopping the ringback, withdrawing the
 * greeting, carrying a transcript piece, changing the speaking activity, or reporting that the
 * channel ended. Each ProviderCase pairs a JSON input with the expected result, where nullopt
 * means the message is not understood at all. Every instance is named after its case's name.
 */
#include "call/ProviderEvent.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace voicedock {
namespace {

using nlohmann::json;
using Activity = ProviderEvent::Activity;

// One table row. name also becomes the gtest parameter name, so it must be unique and made only of
// letters, digits and underscores.
struct ProviderCase {
    std::string name;
    json event;
    std::optional<ProviderEvent> expected;
};

// Builds an expected transcript piece. A nullopt item means the message had no text item_id.
TranscriptPiece piece(TranscriptSpeaker speaker,
                      std::optional<std::string> item,
                      std::string text,
                      TranscriptPieceKind kind) {
    return {speaker, std::move(item), std::move(text), kind};
}

// Builds an expected event whose channel has not ended. Every other row in the table differs only
// in these four fields.
ProviderEvent event(bool stopsRingback,
                    bool withdrawsGreeting,
                    std::optional<TranscriptPiece> transcript = std::nullopt,
                    Activity activity = Activity::none) {
    return {.channelEnded = false,
            .stopsRingback = stopsRingback,
            .withdrawsGreeting = withdrawsGreeting,
            .transcript = std::move(transcript),
            .activity = activity};
}

class ProviderEventCases : public ::testing::TestWithParam<ProviderCase> {};

TEST_P(ProviderEventCases, ClassifiesTheEvent) {
    const ProviderCase& c = GetParam();
    // The input is dumped on failure, so the JSON of a failing row appears beside the mismatch.
    EXPECT_EQ(ProviderEvent::classify(c.event), c.expected) << c.event.dump();
}

// Short names that keep the table rows within one line each.
constexpr auto kUser = TranscriptSpeaker::user;
constexpr auto kAgent = TranscriptSpeaker::agent;
constexpr auto kDelta = TranscriptPieceKind::delta;
constexpr auto kFinal = TranscriptPieceKind::final;

// The table's rules, case by case. Non-objects, objects without a type, and a non-text type give
// nullopt. An unlisted type gives an event with no effects. "error" only stops the ringback, while
// response and agent-audio events do both. User speech events withdraw the greeting and may set an
// activity. Agent transcript events also stop the ringback, under both the current and the older
// type names. A non-text delta or transcript drops only the piece, not the activity. A non-text
// item_id drops only the item.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ProviderEventCases,
    ::testing::Values(
        ProviderCase{"notAnObject", json::array({{{"type", "error"}}}), std::nullopt},
        ProviderCase{"emptyObject", json::object(), std::nullopt},
        ProviderCase{"typeNotText", {{"type", 5}}, std::nullopt},
        ProviderCase{"unknownTypeMeansNothing", {{"type", "session.updated"}}, event(false, false)},
        ProviderCase{"errorStopsTheRingbackOnly", {{"type", "error"}}, event(true, false)},
        ProviderCase{"anyResponseEventStopsRingbackAndWithdrawsTheGreeting",
                     {{"type", "response.created"}},
                     event(true, true)},
        ProviderCase{"agentAudioStartingDoesBoth",
                     {{"type", "output_audio_buffer.started"}},
                     event(true, true)},
        ProviderCase{"committedSpeechWithdrawsTheGreeting",
                     {{"type", "input_audio_buffer.committed"}},
                     event(false, true)},
        ProviderCase{"userSpeechStarts",
                     {{"type", "input_audio_buffer.speech_started"}},
                     event(false, true, std::nullopt, Activity::userSpeaking)},
        ProviderCase{"userSpeechStops",
                     {{"type", "input_audio_buffer.speech_stopped"}},
                     event(false, true, std::nullopt, Activity::userStopped)},
        ProviderCase{"userDelta",
                     {{"type", "conversation.item.input_audio_transcription.delta"},
                      {"item_id", "u1"},
                      {"delta", "Hel"}},
                     event(false, true, piece(kUser, "u1", "Hel", kDelta))},
        ProviderCase{"userTranscriptCompleted",
                     {{"type", "conversation.item.input_audio_transcription.completed"},
                      {"item_id", "u1"},
                      {"transcript", "Hello"}},
                     event(false, true, piece(kUser, "u1", "Hello", kFinal))},
        ProviderCase{"agentDeltaMeansSpeaking",
                     {{"type", "response.output_audio_transcript.delta"},
                      {"item_id", "a1"},
                      {"delta", "Hi"}},
                     event(true, true, piece(kAgent, "a1", "Hi", kDelta), Activity::agentSpeaking)},
        ProviderCase{
            "olderAgentDeltaName",
            {{"type", "response.audio_transcript.delta"}, {"delta", "Hi"}},
            event(true, true, piece(kAgent, std::nullopt, "Hi", kDelta), Activity::agentSpeaking)},
        ProviderCase{
            "agentDoneMeansFinished",
            {{"type", "response.output_audio_transcript.done"},
             {"item_id", "a1"},
             {"transcript", "Hi there"}},
            event(true, true, piece(kAgent, "a1", "Hi there", kFinal), Activity::agentFinished)},
        ProviderCase{
            "olderAgentDoneName",
            {{"type", "response.audio_transcript.done"}, {"transcript", "Hi"}},
            event(true, true, piece(kAgent, std::nullopt, "Hi", kFinal), Activity::agentFinished)},
        // Only text counts as a transcript; the agent is speaking all the same.
        ProviderCase{"agentDeltaWithoutText",
                     {{"type", "response.output_audio_transcript.delta"}, {"delta", 5}},
                     event(true, true, std::nullopt, Activity::agentSpeaking)},
        ProviderCase{
            "userDeltaWithNullText",
            {{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", nullptr}},
            event(false, true)},
        ProviderCase{"userTranscriptAsObject",
                     {{"type", "conversation.item.input_audio_transcription.completed"},
                      {"transcript", {{"text", "x"}}}},
                     event(false, true)},
        ProviderCase{"itemIDNotTextIsNoItem",
                     {{"type", "conversation.item.input_audio_transcription.delta"},
                      {"item_id", 7},
                      {"delta", "x"}},
                     event(false, true, piece(kUser, std::nullopt, "x", kDelta))},
        ProviderCase{"thePeersChannelEndedEvent",
                     {{"type", "orvane.native.data_channel_disconnected"}},
                     ProviderEvent{.channelEnded = true}}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

}  // namespace
}  // namespace voicedock
