/*
 * Answers the front's HTTP calls from queued FakeReply values, on the scheduler's virtual time.
 * Each send or open first goes through take, which records the request and pops the next reply.
 * Unreachable replies and held-open streams park in hang until one of three things happens: their
 * timeout fires on the scheduler, the job is cancelled, or endSession completes every parked
 * waiter with sessionEnded. Once endSession has run, take and stream reads throw sessionEnded at
 * once.
 */
#include "front/FakeHttpService.h"

#include "async/Job.h"

namespace voicedock::testing {

using Kind = HttpTransportError::Kind;

class FakeBodyStream final : public HttpBodyStream {
  public:
    FakeBodyStream(FakeHttpService& service, FakeReply reply)
        : service_(service),
          chunks_(reply.chunks.begin(), reply.chunks.end()),
          holdOpen_(reply.holdOpen) {}

    // A stream destroyed before read returned its end counts as a cancelled request. Because hang
    // always ends by throwing, a held-open stream never reaches its end and is always counted.
    ~FakeBodyStream() override {
        if (!ended_) {
            ++service_.cancelledStreams_;
        }
    }

    async::Task<std::optional<std::string>> read() override {
        if (service_.shutDown_) {
            throw HttpTransportError(Kind::sessionEnded);
        }
        if (!chunks_.empty()) {
            std::string chunk = std::move(chunks_.front());
            chunks_.pop_front();
            co_return chunk;
        }
        // The 24-hour wait only elapses if the test advances the scheduler that far. Otherwise the
        // read ends with sessionEnded or cancelled.
        if (holdOpen_) {
            co_await service_.hang(std::chrono::hours(24));
        }
        ended_ = true;
        co_return std::nullopt;
    }

  private:
    FakeHttpService& service_;
    std::deque<std::string> chunks_;
    bool holdOpen_;
    bool ended_ = false;
};

class FakeHttpClient final : public HttpClient {
  public:
    explicit FakeHttpClient(FakeHttpService& service) : service_(service) {}

    async::Task<HttpResponse> send(HttpRequest request) override {
        FakeReply reply = service_.take(request);
        // hang throws in every case, so an unreachable reply never gets past this point.
        if (reply.unreachable) {
            co_await service_.hang(request.timeout);
        }
        if (reply.failure) {
            throw HttpTransportError(*reply.failure);
        }
        co_return HttpResponse{{reply.status, reply.headers}, reply.body};
    }

    async::Task<HttpStreamResponse> open(HttpRequest request) override {
        FakeReply reply = service_.take(request);
        if (reply.unreachable) {
            co_await service_.hang(request.timeout);
        }
        if (reply.failure) {
            throw HttpTransportError(*reply.failure);
        }
        HttpResponseHead head{reply.status, reply.headers};
        co_return HttpStreamResponse{std::move(head),
                                     std::make_unique<FakeBodyStream>(service_, std::move(reply))};
    }

    void shutDown() override { service_.endSession(); }

  private:
    FakeHttpService& service_;
};

std::unique_ptr<HttpClient> FakeHttpService::client() {
    return std::make_unique<FakeHttpClient>(*this);
}

// Throws before recording once the session has ended, so such requests never appear in requests().
// An empty queue answers 200 with the body "{}".
FakeReply FakeHttpService::take(const HttpRequest& request) {
    if (shutDown_) {
        throw HttpTransportError(Kind::sessionEnded);
    }
    requests_.push_back(request);
    if (replies_.empty()) {
        return FakeReply{.body = "{}"};
    }
    FakeReply reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
}

void FakeHttpService::endSession() {
    shutDown_ = true;
    // The list is moved out before any waiter is completed, so hanging_ is already empty while
    // they wake.
    for (const auto& waiting : std::exchange(hanging_, {})) {
        waiting.complete(Kind::sessionEnded);
    }
}

// Whichever comes first settles the outcome: the timer with timedOut, or endSession with
// sessionEnded. An empty outcome, as when the awaiting job is cancelled, becomes cancelled. The
// timer is cancelled afterwards, so a settled wait leaves no pending timeout. This always ends by
// throwing.
async::Task<void> FakeHttpService::hang(std::chrono::milliseconds timeout) {
    async::Completion<Kind> outcome;
    auto completer = outcome.completer();
    const async::TimerID timer =
        scheduler_.postAfter(timeout, [completer] { completer.complete(Kind::timedOut); });
    hanging_.push_back(completer);
    const std::optional<Kind> kind = co_await outcome;
    scheduler_.cancel(timer);
    throw HttpTransportError(kind.value_or(Kind::cancelled));
}

}  // namespace voicedock::testing
