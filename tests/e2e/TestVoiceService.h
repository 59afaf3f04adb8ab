#pragma once

#include "front/qt/LocalHttpsServer.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace voicedock::testing {

// The voice service's front end on a local HTTPS server with a private CA, answering as the
// service does: heartbeats and the end notice with "{}", the event stream with an empty body
// (the helper reopens it), the offer through `answerOffer` (or a failure when there is none).
class TestVoiceService {
  public:
    using OfferAnswerer = std::function<std::optional<std::string>(const std::string& offer)>;

    static constexpr const char* kToken = "secret-token-e2e";
    static constexpr const char* kSessionID = "vs_e2e";

    explicit TestVoiceService(OfferAnswerer answerOffer = {});

    // A launch line for this service, with `dock` and canonical DM turns on or off.
    std::string launchLine(const nlohmann::json& dock, bool canonicalTurns = false) const;

    // Requests received at the endpoint ("realtime", "heartbeat", "end", "events").
    std::vector<ReceivedRequest> requestsTo(const std::string& endpoint) const;
    std::size_t count(const std::string& endpoint) const { return requestsTo(endpoint).size(); }

    const std::string& caPEM() const;

  private:
    LocalHttpsServer server_;
    OfferAnswerer answerOffer_;
};

// A launch line whose service is `baseURL`, trusting `caPEM` when given.
std::string launchLineFor(const std::string& baseURL,
                          const nlohmann::json& dock,
                          const std::optional<std::string>& caPEM = std::nullopt,
                          bool canonicalTurns = false);

// The dock over the right part of a 1200 × 800 viewport: (900, 0, 300, 400).
nlohmann::json rightDock();

}  // namespace voicedock::testing
