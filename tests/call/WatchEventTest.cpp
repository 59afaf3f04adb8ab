/*
 * Checks WatchEvent::classify, which turns one JSON event from the watch stream into flags for
 * stopping the ringback and withdrawing the greeting, an optional transcript piece and a session
 * change, or into nullopt when the input is not an object with a type. Each parameterised case
 * pairs an event with its expected result, built with the piece and event helpers, and the case
 * name becomes the test name. Per the cases, assistant events stop the ringback, user and
 * assistant events withdraw the greeting, and degraded or reconnecting sessions also stop the
 * ringback and ask for a reconnect.
 */
#include "call/WatchEvent.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace voicedock {
namespace {

using nlohmann::json;
using Session = WatchEvent::Session;

// One case: a readable name used as the test name, the input event, and the expected
// classification, where nullopt means the event was rejected.
struct WatchCase {
    std::string name;
    json event;
    std::optional<WatchEvent> expected;
};

TranscriptPiece piece(TranscriptSpeaker speaker,
                      std::optional<std::string> item,
                      std::string text,
                      TranscriptPieceKind kind) {
    return {speaker, std::move(item), std::move(text), kind};
}

// Defaults give no transcript and an unchanged session, so most cases spell out only the two
// flags.
WatchEvent event(bool stopsRingback,
                 bool withdrawsGreeting,
                 std::optional<TranscriptPiece> transcript = std::nullopt,
                 Session session = Session::unchanged) {
    return {.stopsRingback = stopsRingback,
            .withdrawsGreeting = withdrawsGreeting,
            .transcript = std::move(transcript),
            .session = session};
}

// Unlike the call fixture's watchEvent, this adds no voice_session_id, and the cases still expect
// classified results.
json watched(const std::string& type, json payload) {
    return {{"type", type}, {"payload", std::move(payload)}};
}

class WatchEventCases : public ::testing::TestWithParam<WatchCase> {};

TEST_P(WatchEventCases, ClassifiesTheEvent) {
    const WatchCase& c = GetParam();
    // Dumps the JSON on failure, since the case name alone may not show the input.
    EXPECT_EQ(WatchEvent::classify(c.event), c.expected) << c.event.dump();
}

constexpr auto kUser = TranscriptSpeaker::user;
constexpr auto kAgent = TranscriptSpeaker::agent;
constexpr auto kDelta = TranscriptPieceKind::delta;
constexpr auto kFinal = TranscriptPieceKind::final;

// An unknown type still classifies, to an event with both flags false, while a non-object or a
// missing type gives nullopt. Partial transcripts read "delta" and finals read "text", both only
// from an object payload and only when they are strings; item_id may be absent.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    WatchEventCases,
    ::testing::Values(
        WatchCase{"notAnObject", json("voice.session.ended"), std::nullopt},
        WatchCase{"emptyObject", json::object(), std::nullopt},
        WatchCase{"typeMissing", {{"payload", json::object()}}, std::nullopt},
        WatchCase{"unknownTypeMeansNothing", {{"type", "voice.other"}}, event(false, false)},
        WatchCase{"userPartial",
                  watched("voice.user.transcript.partial", {{"item_id", "u"}, {"delta", "Hi"}}),
                  event(false, true, piece(kUser, "u", "Hi", kDelta))},
        WatchCase{"userFinal",
                  watched("voice.user.transcript.final", {{"item_id", "u"}, {"text", "Hi"}}),
                  event(false, true, piece(kUser, "u", "Hi", kFinal))},
        WatchCase{"agentPartialAlsoStopsTheRingback",
                  watched("voice.assistant.transcript.partial", {{"delta", "Yo"}}),
                  event(true, true, piece(kAgent, std::nullopt, "Yo", kDelta))},
        WatchCase{"agentFinal",
                  watched("voice.assistant.transcript.final", {{"item_id", "a"}, {"text", "Yo"}}),
                  event(true, true, piece(kAgent, "a", "Yo", kFinal))},
        WatchCase{"anyOtherAgentEvent", {{"type", "voice.assistant.thinking"}}, event(true, true)},
        WatchCase{"anyOtherUserEvent", {{"type", "voice.user.joined"}}, event(false, true)},
        // The text is read from the payload only, and only when it is text.
        WatchCase{"textOutsideThePayloadDoesNotCount",
                  {{"type", "voice.user.transcript.final"}, {"text", "Hi"}},
                  event(false, true)},
        WatchCase{"payloadNotAnObject",
                  {{"type", "voice.user.transcript.final"}, {"payload", "Hi"}},
                  event(false, true)},
        WatchCase{"textNotText",
                  watched("voice.assistant.transcript.final", {{"text", json::array({"x"})}}),
                  event(true, true)},
        WatchCase{"partialReadsTheDeltaNotTheText",
                  watched("voice.user.transcript.partial", {{"text", "Hi"}}), event(false, true)},
        WatchCase{"degradedSessionReconnects",
                  {{"type", "voice.session.degraded"}},
                  event(true, false, std::nullopt, Session::reconnect)},
        WatchCase{"reconnectingSessionReconnects",
                  {{"type", "voice.session.reconnecting"}},
                  event(true, false, std::nullopt, Session::reconnect)},
        WatchCase{"endedSession",
                  {{"type", "voice.session.ended"}},
                  event(false, false, std::nullopt, Session::ended)}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

}  // namespace
}  // namespace voicedock
