#pragma once

#include "async/Task.h"
#include "async/ThreadAffinity.h"
#include "front/HttpClient.h"
#include "front/HttpRequest.h"
#include "front/HttpResponse.h"
#include "host/VoiceGrant.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace voicedock {

// The helper's client of the voice service's front end: the offer exchange, heartbeats (which
// may rotate the token), the server event stream and the end notice, all under
// {base}/v1/voice/sessions/{voice_session_id}/ with the current bearer token.
//
// Main thread only. The operations are coroutines for jobs; they raise VoiceFrontError when the
// service answers wrongly, HttpTransportError when no answer arrives (a cancelled job included),
// and nlohmann::json's errors where a body is not JSON. Nothing is retried or logged here. The
// front must outlive the jobs that run its operations.
class VoiceFront {
  public:
    using EventHandler = std::function<void(const nlohmann::json& event)>;

    // How long the end notice may take.
    static constexpr std::chrono::milliseconds kEndTimeout = std::chrono::seconds(3);

    // `client` is the HTTPS session; it should apply VoiceTrust for this grant (QtHttpClient does).
    VoiceFront(VoiceGrant grant, std::unique_ptr<HttpClient> client);
    VoiceFront(const VoiceFront&) = delete;
    VoiceFront& operator=(const VoiceFront&) = delete;
    ~VoiceFront();

    const VoiceGrant& grant() const { return grant_; }
    // The bearer token of the next request: the grant's, until a heartbeat answer replaces it.
    const std::string& token() const { return token_; }
    // The highest event sequence number accepted so far; 0 before any.
    std::int64_t sequence() const { return sequence_; }

    // A GET of {base}/v1/voice/sessions/{id}/{segment}, with "?after={sequence}" when given,
    // a 60 s timeout and the authorisation header.
    HttpRequest request(std::string_view segment,
                        std::optional<std::int64_t> sequence = std::nullopt) const;

    // Raises VoiceFrontError unless `response` is acceptable for the request named by `action`
    // (its path segment, or none): 401/403 are unauthorized; 2xx passes, except that with
    // canonical turns an offer's answer must carry "X-Orvane-Voice-Turns: 1"; anything else,
    // redirects included, is invalid.
    void validate(const HttpResponseHead& response, std::optional<std::string_view> action) const;

    // Posts the SDP offer and returns the SDP answer.
    async::Task<std::string> offer(std::string sdp);
    // Posts `body` (a JSON object) as compact JSON and returns the response body.
    async::Task<std::string> postJSON(std::string segment,
                                      nlohmann::json body,
                                      std::chrono::milliseconds timeout);
    // Reports the sequence and the panel's visibility; adopts a new "app_access_token" from the
    // answer.
    async::Task<void> heartbeat(bool visible);
    // Optionally tells the service the user ended the call (3 s at most, failures ignored), then
    // shuts the session down: whatever is in flight fails, and so does every later request.
    // Never raises; the session is shut down on every path, also when the job running it is
    // cancelled during the notice.
    async::Task<void> end(bool notifyServer);
    // Follows the server event stream from `sequence()` and calls `handle` for each accepted
    // event, in order, on the main thread. Returns when the server ends the stream. Checks for
    // cancellation of its job before each line; a cancelled job cancels the stream's request.
    // A line longer than 1 MiB ends it with `invalidResponse`.
    async::Task<void> watch(EventHandler handle);

  private:
    async::ThreadAffinity affinity_;
    VoiceGrant grant_;
    std::unique_ptr<HttpClient> client_;
    std::string token_;
    std::int64_t sequence_ = 0;
};

}  // namespace voicedock
