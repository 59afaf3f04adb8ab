#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A scenario: what the simulated service does, when, and which faults it shows. Read from a
// JSON file; every member is optional:
//
//   {
//     "session_id": "vs_sim",            the voice session the grant names
//     "token": "sim-token",              the bearer token the grant carries
//     "greeting": "Hello, I am Mira.",   spoken when the helper asks for the greeting
//     "faults": [ FAULT, ... ],          armed from the start
//     "script": [ CUE, ... ]
//   }
//
// FAULT: {"endpoint": "realtime"|"heartbeat"|"end"|"events", "status": 403, "times": 1,
//         "delay": 2.5}. The next `times` requests to the endpoint (every one with "times": -1)
//         wait `delay` seconds, then get `status`; a status of 0 answers normally after the
//         delay (a slow answer).
//
// CUE: {"on": TRIGGER, "occurrence": 1, "after": 0.5, "do": ACTION, ...action members}. When
// the trigger has happened for the `occurrence`-th time (counted from 1), the action runs
// `after` seconds later. Triggers:
//   "start"            the simulator started
//   "events"           the helper opened the event stream
//   "offer"            an offer was answered
//   "ready"            the helper's event channel opened on the provider's side
//   "greeting"         the helper asked for a response with no function output before it
//   "function_output"  the helper sent a function call's output
//   "reply"            the helper asked for a response after a function output
//   "heartbeat"        a heartbeat was answered
//   "spoken"           the agent finished speaking
// Actions:
//   "user_says"     {"text"}: the user's utterance as the provider sees it (speech started and
//                   stopped, committed, transcription deltas and completion) and, with
//                   canonical turns, the model's call of the turn function; without them the
//                   agent answers with {"reply"} when given.
//   "agent_says"    {"text"}: the agent speaks, with its transcript in step with the audio.
//   "provider_event" {"event"}: one object sent on the event channel as is.
//   "server_event"  {"type", "payload"}: one event on the event stream, with the next sequence.
//   "drop_streams"  ends every open event stream.
//   "close_channel" closes the event channel from the provider's side. (A helper on
//                   webrtcbin 1.22 is not told: its end of the channel stays open.)
//   "media"         {"state": "on"|"silent"|"stopped"}: the agent's audio as sent (silent:
//                   zeros are sent; stopped: no packets at all).
//   "fault"         FAULT members: armed when the cue runs.
//   "rotate_token"  the next heartbeat answer carries a new token.
//   "error"         {"text"}: the provider reports an error event.
namespace voicedock::sim {

enum class Endpoint { realtime, heartbeat, end, events };

struct Fault {
    Endpoint endpoint = Endpoint::realtime;
    int status = 0;
    // -1: every request from now on.
    int times = 1;
    std::chrono::milliseconds delay{0};

    bool operator==(const Fault&) const = default;
};

enum class Trigger {
    start,
    events,
    offer,
    ready,
    greeting,
    functionOutput,
    reply,
    heartbeat,
    spoken
};

enum class MediaState { on, silent, stopped };

enum class ActionKind {
    userSays,
    agentSays,
    providerEvent,
    serverEvent,
    dropStreams,
    closeChannel,
    media,
    fault,
    rotateToken,
    error,
};

struct Action {
    ActionKind kind = ActionKind::agentSays;
    std::string text;
    // user_says without canonical turns: what the agent answers; empty for nothing.
    std::string reply;
    // provider_event: the whole event; server_event: its type and payload.
    std::string type;
    nlohmann::json event;
    MediaState media = MediaState::on;
    Fault fault;

    bool operator==(const Action&) const = default;
};

struct Cue {
    Trigger on = Trigger::start;
    int occurrence = 1;
    std::chrono::milliseconds after{0};
    Action action;

    bool operator==(const Cue&) const = default;
};

struct Scenario {
    std::string sessionID = "vs_sim";
    std::string token = "sim-token";
    std::string greeting;
    std::vector<Fault> faults;
    std::vector<Cue> cues;

    bool operator==(const Scenario&) const = default;

    // Nothing when the document does not describe a scenario; `error` then says why.
    static std::optional<Scenario> parse(const nlohmann::json& document, std::string* error);
    static std::optional<Scenario> load(const std::filesystem::path& file, std::string* error);
};

std::optional<Endpoint> endpointNamed(const std::string& name);
const char* nameOf(Endpoint endpoint);

}  // namespace voicedock::sim
