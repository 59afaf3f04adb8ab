#include "TestVoiceService.h"

namespace voicedock::testing {

namespace {

// Everything after the last slash: "/front/voice/end" gives "end". A path without a slash comes
// back whole, since npos + 1 wraps to 0.
std::string lastSegment(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

}  // namespace

TestVoiceService::TestVoiceService(OfferAnswerer answerOffer)
    : server_("127.0.0.1", TestCertificates::get().server), answerOffer_(std::move(answerOffer)) {
    server_.respond([this](const httplib::Request& request, httplib::Response& response) {
        const std::string endpoint = lastSegment(request.path);
        if (endpoint == "realtime") {
            const std::optional<std::string> answer =
                answerOffer_ ? answerOffer_(request.body) : std::nullopt;
            if (!answer) {
                response.status = 503;
                return;
            }
            response.status = 201;
            // The turns header is echoed only when the offer carried it with exactly "1"; any
            // other value, or none, leaves the answer without it.
            if (request.get_header_value("X-Orvane-Voice-Turns") == "1") {
                response.set_header("X-Orvane-Voice-Turns", "1");
            }
            response.set_content(*answer, "application/sdp");
            return;
        }
        response.status = 200;
        response.set_content(endpoint == "events" ? "" : "{}", "application/json");
    });
}

std::string TestVoiceService::launchLine(const nlohmann::json& dock, bool canonicalTurns) const {
    return launchLineFor("https://127.0.0.1:" + std::to_string(server_.port()), dock, caPEM(),
                         canonicalTurns);
}

std::vector<ReceivedRequest> TestVoiceService::requestsTo(const std::string& endpoint) const {
    std::vector<ReceivedRequest> matching;
    // Matching uses the same lastSegment as the handler, so "end" matches any path whose final
    // segment is "end", whatever comes before it.
    for (ReceivedRequest& request : server_.requests()) {
        if (lastSegment(request.path) == endpoint) {
            matching.push_back(std::move(request));
        }
    }
    return matching;
}

const std::string& TestVoiceService::caPEM() const {
    return TestCertificates::get().caPEM;
}

std::string launchLineFor(const std::string& baseURL,
                          const nlohmann::json& dock,
                          const std::optional<std::string>& caPEM,
                          bool canonicalTurns) {
    nlohmann::json line{
        {"base_url", baseURL},
        {"voice_session_id", TestVoiceService::kSessionID},
        {"app_access_token", TestVoiceService::kToken},
        {"agent_name", "Mira"},
        {"locale", "en"},
        {"canonical_dm_turns", canonicalTurns},
        {"dock", dock},
    };
    // ca_pem is added only when a CA is given, so a launch line without one has no such member.
    if (caPEM) {
        line["ca_pem"] = *caPEM;
    }
    return line.dump() + "\n";
}

nlohmann::json rightDock() {
    return {{"left", 900},           {"top", 0},
            {"width", 300},          {"height", 400},
            {"viewportWidth", 1200}, {"viewportHeight", 800},
            {"blocked", false}};
}

}  // namespace voicedock::testing
