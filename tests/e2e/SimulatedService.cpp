/*
 * Builds the scenarios the in-process simulator starts with, and the launch lines that point the
 * helper at it. Both scenarios carry the fixed session id and token, and offersRefused adds a 503
 * fault on the realtime endpoint with times set to -1. The constructor starts the simulator and
 * throws std::runtime_error with the simulator's error text when it cannot start.
 */
#include "SimulatedService.h"

#include <stdexcept>

namespace voicedock::testing {

sim::Scenario SimulatedService::plain() {
    sim::Scenario scenario;
    scenario.sessionID = kSessionID;
    scenario.token = kToken;
    return scenario;
}

sim::Scenario SimulatedService::offersRefused() {
    sim::Scenario scenario = plain();
    scenario.faults.push_back({.endpoint = sim::Endpoint::realtime, .status = 503, .times = -1});
    return scenario;
}

SimulatedService::SimulatedService(sim::SimulatorOptions options) : simulator_(std::move(options)) {
    std::string error;
    if (!simulator_.start(&error)) {
        throw std::runtime_error("the simulated service cannot start: " + error);
    }
}

std::string SimulatedService::launchLine(const nlohmann::json& dock, bool canonicalTurns) const {
    return launchLineFor(simulator_.baseURL(), dock, simulator_.caPEM(), canonicalTurns);
}

std::string launchLineFor(const std::string& baseURL,
                          const nlohmann::json& dock,
                          const std::optional<std::string>& caPEM,
                          bool canonicalTurns) {
    nlohmann::json line{
        {"base_url", baseURL},
        {"voice_session_id", SimulatedService::kSessionID},
        {"app_access_token", SimulatedService::kToken},
        {"agent_name", "Mira"},
        {"locale", "en"},
        {"canonical_dm_turns", canonicalTurns},
        {"dock", dock},
    };
    // ca_pem is present only when a CA is given; otherwise the member is absent rather than null.
    if (caPEM) {
        line["ca_pem"] = *caPEM;
    }
    // The trailing newline ends the line, so callers can write the result as is.
    return line.dump() + "\n";
}

nlohmann::json rightDock() {
    return {{"left", 900},           {"top", 0},
            {"width", 300},          {"height", 400},
            {"viewportWidth", 1200}, {"viewportHeight", 800},
            {"blocked", false}};
}

}  // namespace voicedock::testing
