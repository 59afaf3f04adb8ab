#pragma once

#include "async/Completion.h"
#include "front/HttpClient.h"
#include "front/HttpTransportError.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voicedock::testing {

// What the service answers to one request.
struct ServiceReply {
    int status = 200;
    HttpHeaders headers;
    std::string body;
    // No response at all: the request fails with this error.
    std::optional<HttpTransportError::Kind> failure;
    // No response and no failure until the session is shut down: a service that keeps the
    // exchange going without ever finishing it.
    bool unending = false;
};

// The voice service's front end as the call sees it: records every request that reaches it
// and answers from per-endpoint queues, or by default: the offer with an SDP answer (and the
// turn header), heartbeats and the end notice with "{}", the event stream with an open stream
// that the test feeds.
class FakeVoiceService {
  public:
    static std::unique_ptr<HttpClient> client(const std::shared_ptr<FakeVoiceService>& service);

    // `endpoint` is the last path segment: "realtime", "heartbeat", "end" or "events".
    void enqueue(std::string endpoint, ServiceReply reply);

    std::vector<HttpRequest> requestsTo(std::string_view endpoint) const;
    std::size_t count(std::string_view endpoint) const { return requestsTo(endpoint).size(); }
    static std::string endpointOf(const HttpRequest& request);

    // The newest event stream.
    void sendEvent(const nlohmann::json& event);
    void sendLine(std::string line);
    void endStream();
    std::size_t openStreams() const;
    // Ends every request that was never going to finish, as if the session shut down; a test
    // whose call outlives its exit uses it, or those requests would hold the call for ever.
    void finishUnending();

    std::vector<HttpRequest> requests;
    bool shutDown = false;

  private:
    friend class FakeServiceClient;

    struct Stream {
        std::deque<std::optional<std::string>> chunks;  // nothing: the end of the body
        std::optional<async::Completer<bool>> reader;
        bool failed = false;
        bool abandoned = false;
        void wake();
    };
    friend class FakeEventStream;

    ServiceReply take(const HttpRequest& request);
    void endSession();
    Stream* newest() const;

    std::map<std::string, std::deque<ServiceReply>, std::less<>> replies_;
    std::vector<std::shared_ptr<Stream>> streams_;
    // The requests that never finish, each ended by the session's shutdown.
    std::vector<async::Completer<bool>> unending_;
};

}  // namespace voicedock::testing
