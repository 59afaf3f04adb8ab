/*
 * Turns one decoded event from the service's stream into a WatchEvent, chosen by its "type" text.
 * Transcript types are looked up in a fixed four-row table that gives the speaker, the kind and
 * the payload member holding the text. The session types map to reconnect or ended. Any other type
 * still yields an event, with only the greeting and ringback flags set.
 */
#include "call/WatchEvent.h"

#include "base/JSONMembers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace voicedock {

namespace {

struct TranscriptEvent {
    std::string_view type;
    TranscriptSpeaker speaker;
    TranscriptPieceKind kind;
    // The payload member that holds the text.
    std::string_view member;
};

// Partial events carry their text in "delta" and final ones in "text"; a type matches only as a
// whole string.
constexpr std::array<TranscriptEvent, 4> kTranscriptEvents{{
    {"voice.user.transcript.partial", TranscriptSpeaker::user, TranscriptPieceKind::delta, "delta"},
    {"voice.assistant.transcript.partial", TranscriptSpeaker::agent, TranscriptPieceKind::delta,
     "delta"},
    {"voice.user.transcript.final", TranscriptSpeaker::user, TranscriptPieceKind::final, "text"},
    {"voice.assistant.transcript.final", TranscriptSpeaker::agent, TranscriptPieceKind::final,
     "text"},
}};

}  // namespace

std::optional<WatchEvent> WatchEvent::classify(const nlohmann::json& event) {
    if (!event.is_object() || event.empty()) {
        return std::nullopt;
    }
    const std::string* typeText = json_members::textMember(event, "type");
    if (!typeText) {
        return std::nullopt;
    }
    const std::string_view type = *typeText;

    WatchEvent classified;
    const bool fromAgent = type.starts_with("voice.assistant.");
    // Any user or agent event withdraws the greeting, not only a transcript.
    classified.withdrawsGreeting = fromAgent || type.starts_with("voice.user.");

    const auto transcript =
        std::find_if(kTranscriptEvents.begin(), kTranscriptEvents.end(),
                     [type](const TranscriptEvent& candidate) { return candidate.type == type; });
    if (transcript != kTranscriptEvents.end()) {
        // A missing or non-object payload reads as this empty object, so the event still
        // classifies but gets no transcript; it is static, so it is built once.
        static const nlohmann::json kNoPayload = nlohmann::json::object();
        const nlohmann::json* payloadMember = json_members::member(event, "payload");
        const nlohmann::json& payload =
            payloadMember && payloadMember->is_object() ? *payloadMember : kNoPayload;
        if (const std::string* text = json_members::textMember(payload, transcript->member)) {
            const std::string* item = json_members::textMember(payload, "item_id");
            classified.transcript = TranscriptPiece{
                .speaker = transcript->speaker,
                .itemID = item ? std::optional<std::string>(*item) : std::nullopt,
                .text = *text,
                .kind = transcript->kind,
            };
        }
    } else if (type == "voice.session.degraded" || type == "voice.session.reconnecting") {
        classified.session = Session::reconnect;
    } else if (type == "voice.session.ended") {
        classified.session = Session::ended;
    }
    // Example: "voice.session.degraded" gives reconnect, with stopsRingback true and
    // withdrawsGreeting false; "voice.session.ended" leaves stopsRingback false.
    classified.stopsRingback = fromAgent || classified.session == Session::reconnect;
    return classified;
}

}  // namespace voicedock
