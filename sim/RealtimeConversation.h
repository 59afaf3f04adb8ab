#pragma once

#include "EventLoop.h"
#include "ProviderPeer.h"
#include "Scenario.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace voicedock::sim {

// The realtime provider's side of the event channel: composes what the voice model says about
// the user's and the agent's speech, and reacts to what the helper asks of it (a response, a
// function call's output). The session's transcripts go to the event stream as well. Runs on
// the simulator's loop only.
class RealtimeConversation {
  public:
    struct Outlets {
        // One event for the helper's event channel; false when it could not go.
        std::function<bool(const nlohmann::json& event)> send;
        std::function<void(QueuedSpeech speech)> play;
        std::function<void()> stopSpeaking;
        // One server event for the session's event stream.
        std::function<void(const std::string& type, const nlohmann::json& payload)> publish;
        std::function<void(Trigger trigger)> happened;
    };

    // The turn function the voice model calls to hand the user's words on.
    static constexpr const char* kTurnFunction = "ask_called_de";

    RealtimeConversation(EventLoop& loop, Outlets outlets, std::string greeting);

    // A new connection: what was in flight on the last one is forgotten. `turns`: the offer
    // asked for canonical turns.
    void connected(bool turns);
    // One message from the helper on the event channel.
    void receive(const std::string& text);

    // The user's utterance as the model hears it; without canonical turns the agent answers
    // with `reply` when it is not empty.
    void userSays(const std::string& text, const std::string& reply);
    // The same in steps, as heard live: the user starts and stops speaking, then the words are
    // recognised (or not).
    void userStarted();
    void userStopped();
    void userTranscribed(const std::string& text, const std::string& reply);
    void userUnheard();
    // The utterance that has started and not been transcribed yet, if any.
    const std::optional<std::string>& userItem() const { return userItem_; }
    void agentSays(const std::string& text);
    void reportError(const std::string& message);

  private:
    struct Speech {
        std::string text;
    };

    std::string nextID(const char* prefix);
    void send(nlohmann::json event);
    // Runs `step` after `delay` unless a new connection came in between.
    void later(std::chrono::milliseconds delay, std::function<void()> step);
    void startNextSpeech();
    void spoke(std::uint64_t connection,
               const std::string& responseID,
               const std::string& itemID,
               const std::string& text);
    void callTurnFunction(const std::string& responseID);
    // The one-item response's closing pair: its item done, then the response done.
    void completeResponse(const std::string& responseID, const nlohmann::json& item);
    void respond(const nlohmann::json& request);
    std::string greetingFor(const nlohmann::json& request) const;

    EventLoop& loop_;
    Outlets outlets_;
    std::string greeting_;
    bool turns_ = false;
    std::uint64_t connection_ = 0;
    std::uint64_t counter_ = 0;
    std::string lastUserItem_;
    // The utterance being heard, and the last one committed.
    std::optional<std::string> userItem_;
    std::optional<std::string> committedItem_;
    EventLoop::Clock::time_point userStartedAt_;
    // The output of a function call that the next response answers.
    std::optional<nlohmann::json> functionOutput_;
    bool speaking_ = false;
    std::deque<Speech> queued_;
};

}  // namespace voicedock::sim
