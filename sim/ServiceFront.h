#pragma once

#include "PrivateAuthority.h"
#include "Scenario.h"
#include "ServerEventLog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace voicedock::sim {

// One request to a session endpoint, as the front read it.
struct FrontRequest {
    Endpoint endpoint = Endpoint::realtime;
    std::string sessionID;
    // The bearer token of the Authorization header; empty without one.
    std::string token;
    // The request asked for canonical turns (its turn header is "1").
    bool turnsRequested = false;
    std::string contentType;
    std::string body;
    // The event stream's "after" query item, when it has a number.
    std::optional<std::int64_t> after;
    // Path and query as sent.
    std::string target;

    bool operator==(const FrontRequest&) const = default;
};

// What the front answers. For the event stream with status 2xx, `stream` makes it serve the
// session's events after `after` until the stream is dropped or the front stops.
struct FrontReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    // Answer with the turn header ("1").
    bool turns = false;
    bool stream = false;
    std::int64_t after = 0;
    // The event log's epoch when the stream was granted: a drop after it ends the stream.
    std::uint64_t epoch = 0;
};

// The voice service's HTTPS front on a loopback address:
//   POST {base}/v1/voice/sessions/{id}/realtime   SDP offer in, SDP answer out
//   POST {base}/v1/voice/sessions/{id}/heartbeat  {"last_client_sequence", "visible"}
//   POST {base}/v1/voice/sessions/{id}/end        {"reason", "last_client_sequence"}
//   GET  {base}/v1/voice/sessions/{id}/events?after=N   text/event-stream
// It reads requests and writes answers; what to answer is the handler's, called on the
// server's threads (it may block: a slow answer, an offer being answered).
class ServiceFront {
  public:
    using Handler = std::function<FrontReply(const FrontRequest&)>;

    ServiceFront(const PrivateAuthority& authority, ServerEventLog& events, Handler handler);
    ServiceFront(const ServiceFront&) = delete;
    ServiceFront& operator=(const ServiceFront&) = delete;
    ~ServiceFront();

    // Listens on `host`:`port` (0: a free port); false with `error` when it cannot.
    bool listen(const std::string& host, int port, std::string* error);
    int port() const { return port_; }
    void stop();

    // Waits `delay`, or less when the front stops; false when it stopped.
    bool pause(std::chrono::milliseconds delay);

  private:
    void serve(const httplib::Request& request, httplib::Response& response);
    void streamEvents(httplib::Response& response, std::int64_t after, std::uint64_t epoch);

    ServerEventLog& events_;
    Handler handler_;
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> listenEnded_{false};
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
};

}  // namespace voicedock::sim
