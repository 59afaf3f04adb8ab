#pragma once

#include "call/TranscriptPiece.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace voicedock {

// What a provider event on the realtime channel means to the call. Pure: JSON in, a typed
// event out; the call decides with its own state what to do with it.
struct ProviderEvent {
    // Who is talking, as the panel's phase follows it.
    enum class Activity {
        none,
        // A piece of the agent's transcript arrived: the agent is speaking.
        agentSpeaking,
        // The agent's transcript is complete: listening follows after a short tail.
        agentFinished,
        userSpeaking,
        userStopped,
    };

    // The peer's own event for a dropped connection (`kDataChannelDisconnectedEventType`).
    bool channelEnded = false;
    // The agent has answered (or failed to): the ringback tone is over.
    bool stopsRingback = false;
    // Someone has spoken: the agent should no longer open the conversation.
    bool withdrawsGreeting = false;
    // Only when the event's transcript member is text.
    std::optional<TranscriptPiece> transcript;
    Activity activity = Activity::none;

    // Nothing for anything that is not a non-empty object with a text "type".
    static std::optional<ProviderEvent> classify(const nlohmann::json& event);

    friend bool operator==(const ProviderEvent&, const ProviderEvent&) = default;
};

}  // namespace voicedock
