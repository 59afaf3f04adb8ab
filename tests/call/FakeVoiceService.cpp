/*
 * Stands in for the voice service's HTTP front end. FakeServiceClient passes every request to
 * take(), which records it and then pops a queued reply for its endpoint or builds a default one.
 * open() registers a Stream that the test feeds through sendEvent(), sendLine() and endStream(),
 * always on the newest live stream, and FakeEventStream reads it back chunk by chunk. shutDown()
 * on the client ends the session: unending requests finish with sessionEnded, every stream fails,
 * and later requests fail without being recorded.
 */
#include "call/FakeVoiceService.h"

#include "async/Job.h"

#include <algorithm>

namespace voicedock::testing {

class FakeEventStream final : public HttpBodyStream {
  public:
    explicit FakeEventStream(std::shared_ptr<FakeVoiceService::Stream> stream)
        : stream_(std::move(stream)) {}
    // Marks the stream abandoned once the body is dropped, so newest() and openStreams() skip it.
    ~FakeEventStream() override { stream_->abandoned = true; }

    // Failure is checked before queued chunks, so chunks still queued at shutdown are never read.
    // An empty chunk means the body has ended.
    async::Task<std::optional<std::string>> read() override {
        for (;;) {
            if (stream_->failed) {
                throw HttpTransportError(HttpTransportError::Kind::sessionEnded);
            }
            if (!stream_->chunks.empty()) {
                std::optional<std::string> chunk = std::move(stream_->chunks.front());
                stream_->chunks.pop_front();
                co_return chunk;
            }
            async::Completion<bool> arrived;
            // One waiting reader at a time. wake() completes it after a chunk is pushed or the
            // stream fails, and the loop checks again; a wait that ends with no result fails as
            // cancelled.
            stream_->reader = arrived.completer();
            const std::optional<bool> woken = co_await arrived;
            if (!woken) {
                throw HttpTransportError(HttpTransportError::Kind::cancelled);
            }
        }
    }

  private:
    std::shared_ptr<FakeVoiceService::Stream> stream_;
};

class FakeServiceClient final : public HttpClient {
  public:
    explicit FakeServiceClient(std::shared_ptr<FakeVoiceService> service)
        : service_(std::move(service)) {}

    async::Task<HttpResponse> send(HttpRequest request) override {
        const ServiceReply reply = service_->take(request);
        if (reply.failure) {
            throw HttpTransportError(*reply.failure);
        }
        // Parks the request until finishUnending() completes it, which gives sessionEnded; an
        // empty result gives cancelled instead.
        if (reply.unending) {
            async::Completion<bool> ended;
            service_->unending_.push_back(ended.completer());
            const std::optional<bool> woken = co_await ended;
            throw HttpTransportError(woken ? HttpTransportError::Kind::sessionEnded
                                           : HttpTransportError::Kind::cancelled);
        }
        co_return HttpResponse{{reply.status, reply.headers}, reply.body};
    }

    async::Task<HttpStreamResponse> open(HttpRequest request) override {
        const ServiceReply reply = service_->take(request);
        if (reply.failure) {
            throw HttpTransportError(*reply.failure);
        }
        // The reply body is not used here; the stream starts empty and is fed by the test.
        auto stream = std::make_shared<FakeVoiceService::Stream>();
        service_->streams_.push_back(stream);
        co_return HttpStreamResponse{{reply.status, reply.headers},
                                     std::make_unique<FakeEventStream>(stream)};
    }

    void shutDown() override { service_->endSession(); }

  private:
    std::shared_ptr<FakeVoiceService> service_;
};

std::unique_ptr<HttpClient> FakeVoiceService::client(
    const std::shared_ptr<FakeVoiceService>& service) {
    return std::make_unique<FakeServiceClient>(service);
}

void FakeVoiceService::enqueue(std::string endpoint, ServiceReply reply) {
    replies_[std::move(endpoint)].push_back(std::move(reply));
}

std::string FakeVoiceService::endpointOf(const HttpRequest& request) {
    std::string_view url = request.url;
    url = url.substr(0, url.find('?'));
    return std::string(url.substr(url.rfind('/') + 1));
}

std::vector<HttpRequest> FakeVoiceService::requestsTo(std::string_view endpoint) const {
    std::vector<HttpRequest> matching;
    std::copy_if(requests.begin(), requests.end(), std::back_inserter(matching),
                 [endpoint](const HttpRequest& r) { return endpointOf(r) == endpoint; });
    return matching;
}

ServiceReply FakeVoiceService::take(const HttpRequest& request) {
    // Checked before recording, so requests made after shutdown never appear in requests.
    if (shutDown) {
        return ServiceReply{.failure = HttpTransportError::Kind::sessionEnded};
    }
    requests.push_back(request);
    const std::string endpoint = endpointOf(request);
    if (auto queued = replies_.find(endpoint);
        queued != replies_.end() && !queued->second.empty()) {
        ServiceReply reply = std::move(queued->second.front());
        queued->second.pop_front();
        return reply;
    }
    // Defaults, all with status 200: realtime answers with an SDP body and the turn header, events
    // gets an empty body, and every other endpoint gets "{}".
    ServiceReply reply;
    if (endpoint == "realtime") {
        reply.body = "v=0 answer";
        reply.headers.set("X-Orvane-Voice-Turns", "1");
    } else if (endpoint != "events") {
        reply.body = "{}";
    }
    return reply;
}

// The completer is taken out before it is completed, so a second wake() with no new reader does
// nothing.
void FakeVoiceService::Stream::wake() {
    if (reader) {
        std::exchange(reader, std::nullopt)->complete(true);
    }
}

void FakeVoiceService::finishUnending() {
    // The list is emptied before any completion, so each parked request is finished exactly once.
    for (auto& request : std::exchange(unending_, {})) {
        request.complete(true);
    }
}

void FakeVoiceService::endSession() {
    shutDown = true;
    finishUnending();
    for (const auto& stream : streams_) {
        stream->failed = true;
        stream->wake();
    }
}

// Searches newest first for a stream that is neither abandoned nor failed. sendLine() and
// endStream() silently drop their input when none is left.
FakeVoiceService::Stream* FakeVoiceService::newest() const {
    for (auto it = streams_.rbegin(); it != streams_.rend(); ++it) {
        if (!(*it)->abandoned && !(*it)->failed) {
            return it->get();
        }
    }
    return nullptr;
}

void FakeVoiceService::sendLine(std::string line) {
    if (Stream* stream = newest()) {
        stream->chunks.push_back(std::move(line) + "\n");
        stream->wake();
    }
}

void FakeVoiceService::sendEvent(const nlohmann::json& event) {
    sendLine("data: " + event.dump());
}

void FakeVoiceService::endStream() {
    if (Stream* stream = newest()) {
        stream->chunks.push_back(std::nullopt);
        stream->wake();
    }
}

// Counts with the same test as newest(), so it matches the streams that sendLine() could still
// reach.
std::size_t FakeVoiceService::openStreams() const {
    return static_cast<std::size_t>(
        std::count_if(streams_.begin(), streams_.end(),
                      [](const auto& stream) { return !stream->abandoned && !stream->failed; }));
}

}  // namespace voicedock::testing
