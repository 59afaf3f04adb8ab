#pragma once

#include "Scenario.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// voicedock_sim: a voice service to call, on this machine. An HTTPS front with a private
// certificate authority (the session's offer, heartbeat, end notice and event stream) and a
// realtime provider on webrtcbin behind it (the agent's voice from libespeak-ng, the provider's
// events on the "oai-events" channel). What happens in a call, and which faults the service
// shows, is a Scenario.
//
// It shares no front, turn or message code with the helper: it reads requests and composes
// events itself, so a test of the two together cannot pass by sharing a mistake.
//
//   Simulator simulator({.scenario = scenario});
//   std::string error;
//   if (!simulator.start(&error)) { ... }
//   launchLine["base_url"] = simulator.baseURL();   // or simulator.grant(): every grant member
//   launchLine["ca_pem"] = simulator.caPEM();
//
// WebRTC needs the helper and the simulator on one network (a test's private namespace, or
// this machine); the front listens on loopback only.
namespace voicedock::sim {

// What drives the user's side of the conversation.
enum class Mode {
    // Only the scenario: the user's utterances are cues ("user_says").
    scripted,
    // What the helper sends: speech from the level of its audio, words from a recogniser, and
    // without canonical turns a small rule-based agent that answers. The scenario still runs.
    live,
};

struct SimulatorOptions {
    Scenario scenario;
    Mode mode = Mode::scripted;
    // Live mode: a JSGF grammar of the phrases to recognise (compiled with sphinx_jsgf2fsg);
    // none for the general English model. A grammar recognises a known script (a synthetic
    // voice) exactly; the general model suits a person speaking freely.
    std::optional<std::filesystem::path> grammar;
    // The front's address and port (0: a free one).
    std::string host = "127.0.0.1";
    int port = 0;
    // Where to write the authority's certificate (PEM), if anywhere.
    std::optional<std::filesystem::path> caFile;
};

// One request as the service received it, with the status it answered.
struct ServiceRequest {
    Endpoint endpoint = Endpoint::realtime;
    // The bearer token it carried.
    std::string token;
    bool turnsRequested = false;
    std::string body;
    // Path and query as sent.
    std::string target;
    int status = 0;

    bool operator==(const ServiceRequest&) const = default;
};

class Simulator {
  public:
    explicit Simulator(SimulatorOptions options);
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    // Stops the front and the calls.
    ~Simulator();

    // Makes the authority, listens and runs the scenario's start cues; false with `error`.
    bool start(std::string* error);

    int port() const;
    // https://HOST:PORT
    std::string baseURL() const;
    const std::string& caPEM() const;
    // The grant members a launch line needs for this service: "base_url", "voice_session_id",
    // "app_access_token" and "ca_pem".
    nlohmann::json grant() const;

    // Runs `action` now, as a cue would.
    void perform(const Action& action);

    // What the service has seen and done so far.
    std::vector<ServiceRequest> requests() const;
    std::vector<ServiceRequest> requestsTo(Endpoint endpoint) const;
    // The helper's messages on the event channel, in order (as text).
    std::vector<std::string> received() const;
    // The provider's events sent to the helper, in order.
    std::vector<nlohmann::json> sent() const;
    // The session's server events, in order.
    std::vector<nlohmann::json> serverEvents() const;
    // The token the service accepts now (it changes when a heartbeat rotates it).
    std::string token() const;
    // Whether the current connection's event channel is open.
    bool channelOpen() const;
    // The loudest peak of the helper's audio on the current connection, linear (0 to 1).
    double receivedPeak() const;

  private:
    class Session;
    std::unique_ptr<Session> session_;
};

}  // namespace voicedock::sim
