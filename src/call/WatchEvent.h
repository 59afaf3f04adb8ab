#pragma once

#include "call/TranscriptPiece.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace voicedock {

// What an event of the service's event stream means to the call. Pure: JSON in, a typed
// event out; the call decides with its own state what to do with it.
struct WatchEvent {
    enum class Session {
        unchanged,
        // Degraded or reconnecting on the service's side: the call reconnects its peer.
        reconnect,
        ended,
    };

    bool stopsRingback = false;
    // Someone has spoken: the agent should no longer open the conversation.
    bool withdrawsGreeting = false;
    // Only when the payload's transcript member is text. Deltas (partial transcripts) stand in
    // for the provider's own until the event channel is open.
    std::optional<TranscriptPiece> transcript;
    Session session = Session::unchanged;

    // Nothing for anything that is not a non-empty object with a text "type".
    static std::optional<WatchEvent> classify(const nlohmann::json& event);

    friend bool operator==(const WatchEvent&, const WatchEvent&) = default;
};

}  // namespace voicedock
