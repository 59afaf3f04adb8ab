#pragma once

#include "sim/Simulator.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace voicedock::testing {

// The voice service of the whole-process tests: voicedock-sim's library in this process, on
// loopback with its own certificate authority.
class SimulatedService {
  public:
    static constexpr const char* kToken = "secret-token-e2e";
    static constexpr const char* kSessionID = "vs_e2e";

    // A scenario for this service's session and token: nothing scripted, and every offer
    // refused (503), so that no call is made outside a private network.
    static sim::Scenario offersRefused();
    // The same session and token, nothing refused.
    static sim::Scenario plain();

    explicit SimulatedService(sim::Scenario scenario = offersRefused())
        : SimulatedService(sim::SimulatorOptions{.scenario = std::move(scenario)}) {}
    explicit SimulatedService(sim::SimulatorOptions options);

    // A launch line for this service, with `dock` and canonical DM turns on or off.
    std::string launchLine(const nlohmann::json& dock, bool canonicalTurns = false) const;
    std::size_t count(sim::Endpoint endpoint) const {
        return simulator_.requestsTo(endpoint).size();
    }
    sim::Simulator& simulator() { return simulator_; }
    const sim::Simulator& simulator() const { return simulator_; }

  private:
    sim::Simulator simulator_;
};

// A launch line whose service is `baseURL`, trusting `caPEM` when given.
std::string launchLineFor(const std::string& baseURL,
                          const nlohmann::json& dock,
                          const std::optional<std::string>& caPEM = std::nullopt,
                          bool canonicalTurns = false);

// The dock over the right part of a 1200 × 800 viewport: (900, 0, 300, 400).
nlohmann::json rightDock();

}  // namespace voicedock::testing
