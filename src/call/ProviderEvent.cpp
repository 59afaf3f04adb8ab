/*
 * Turns one provider JSON event into the flags and transcript the call acts on. classify reads the
 * text "type" member and derives the three flags from its prefix or exact value. It then looks the
 * type up in kTranscriptEvents to build a piece from the member named there and to set the agent's
 * activity. The two speech-buffer events set the user's activity instead.
 */
#include "call/ProviderEvent.h"

#include "base/JSONMembers.h"
#include "peer/VoicePeer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace voicedock {

namespace {

// Events in which someone has spoken, besides the "response." family.
constexpr std::array<std::string_view, 4> kSpokenEvents{
    "input_audio_buffer.speech_started",
    "input_audio_buffer.speech_stopped",
    "input_audio_buffer.committed",
    "output_audio_buffer.started",
};

// Maps an event type to whose transcript it carries, whether it is a delta or a final, and which
// member holds the text.
struct TranscriptEvent {
    std::string_view type;
    TranscriptSpeaker speaker;
    TranscriptPieceKind kind;
    // The member that holds the text.
    std::string_view member;
};

// Both the output_audio_transcript and the audio_transcript names are listed for the agent, so
// either yields the same piece.
constexpr std::array<TranscriptEvent, 6> kTranscriptEvents{{
    {"conversation.item.input_audio_transcription.delta", TranscriptSpeaker::user,
     TranscriptPieceKind::delta, "delta"},
    {"conversation.item.input_audio_transcription.completed", TranscriptSpeaker::user,
     TranscriptPieceKind::final, "transcript"},
    {"response.output_audio_transcript.delta", TranscriptSpeaker::agent, TranscriptPieceKind::delta,
     "delta"},
    {"response.audio_transcript.delta", TranscriptSpeaker::agent, TranscriptPieceKind::delta,
     "delta"},
    {"response.output_audio_transcript.done", TranscriptSpeaker::agent, TranscriptPieceKind::final,
     "transcript"},
    {"response.audio_transcript.done", TranscriptSpeaker::agent, TranscriptPieceKind::final,
     "transcript"},
}};

}  // namespace

std::optional<ProviderEvent> ProviderEvent::classify(const nlohmann::json& event) {
    // Non-objects and empty objects give nothing, and so does a missing or non-text type.
    if (!event.is_object() || event.empty()) {
        return std::nullopt;
    }
    const std::string* typeText = json_members::textMember(event, "type");
    if (!typeText) {
        return std::nullopt;
    }
    const std::string_view type = *typeText;

    ProviderEvent classified;
    classified.channelEnded = type == kDataChannelDisconnectedEventType;
    classified.stopsRingback =
        type.starts_with("response.") || type == "output_audio_buffer.started" || type == "error";
    // The user's transcription events count as speech even when no speech_started event arrives.
    classified.withdrawsGreeting =
        type.starts_with("response.") ||
        type.starts_with("conversation.item.input_audio_transcription.") ||
        std::find(kSpokenEvents.begin(), kSpokenEvents.end(), type) != kSpokenEvents.end();

    const auto transcript =
        std::find_if(kTranscriptEvents.begin(), kTranscriptEvents.end(),
                     [type](const TranscriptEvent& candidate) { return candidate.type == type; });
    if (transcript != kTranscriptEvents.end()) {
        // A transcript event whose text member is missing or not text yields no piece but still
        // sets the activity below.
        if (const std::string* text = json_members::textMember(event, transcript->member)) {
            const std::string* item = json_members::textMember(event, "item_id");
            // A present but empty item_id is copied as is; CaptionHistory treats it as no ID.
            classified.transcript = TranscriptPiece{
                .speaker = transcript->speaker,
                .itemID = item ? std::optional<std::string>(*item) : std::nullopt,
                .text = *text,
                .kind = transcript->kind,
            };
        }
        // User transcript events leave activity at none; the user's activity comes only from
        // speech_started and speech_stopped.
        if (transcript->speaker == TranscriptSpeaker::agent) {
            classified.activity = transcript->kind == TranscriptPieceKind::delta
                                      ? Activity::agentSpeaking
                                      : Activity::agentFinished;
        }
    } else if (type == "input_audio_buffer.speech_started") {
        classified.activity = Activity::userSpeaking;
    } else if (type == "input_audio_buffer.speech_stopped") {
        classified.activity = Activity::userStopped;
    }
    return classified;
}

}  // namespace voicedock
