#pragma once

#include "async/Completion.h"
#include "async/ManualScheduler.h"
#include "async/Task.h"
#include "front/HttpClient.h"
#include "front/HttpTransportError.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace voicedock::testing {

// What the service does with one request.
struct FakeReply {
    int status = 200;
    HttpHeaders headers;
    std::string body;
    // The body of a streamed response, one read per chunk.
    std::vector<std::string> chunks;
    // The stream stays open after its chunks until the request is cancelled or the session ends.
    bool holdOpen = false;
    // No response: the request fails with this error.
    std::optional<HttpTransportError::Kind> failure;
    // Nothing answers: the request fails with `timedOut` once its own timeout has passed.
    bool unreachable = false;
};

// The voice service as the front's tests see it, on virtual time: records every request that
// reaches it and answers from a queue (200 with "{}" once the queue is empty). Hands out the
// HttpClient that the front owns; the service itself stays with the test.
class FakeHttpService {
  public:
    explicit FakeHttpService(async::ManualScheduler& scheduler) : scheduler_(scheduler) {}

    std::unique_ptr<HttpClient> client();

    void enqueue(FakeReply reply) { replies_.push_back(std::move(reply)); }

    const std::vector<HttpRequest>& requests() const { return requests_; }
    bool shutDown() const { return shutDown_; }
    // Streams whose reader let go before their end: the request was cancelled on the wire.
    int cancelledStreams() const { return cancelledStreams_; }

  private:
    friend class FakeHttpClient;
    friend class FakeBodyStream;

    FakeReply take(const HttpRequest& request);
    void endSession();
    async::Task<void> hang(std::chrono::milliseconds timeout);

    async::ManualScheduler& scheduler_;
    std::deque<FakeReply> replies_;
    std::vector<HttpRequest> requests_;
    std::vector<async::Completer<HttpTransportError::Kind>> hanging_;
    bool shutDown_ = false;
    int cancelledStreams_ = 0;
};

}  // namespace voicedock::testing
