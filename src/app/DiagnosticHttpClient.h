#pragma once

#include "front/HttpClient.h"

#include <memory>
#include <string>

namespace voicedock {

// Passes every request through to the real session and notes under voicedock.front which
// endpoint was asked and how it answered: the last path segment and the status or the
// transport failure, never a header, a body or the rest of the URL.
class DiagnosticHttpClient final : public HttpClient {
  public:
    explicit DiagnosticHttpClient(std::unique_ptr<HttpClient> client)
        : client_(std::move(client)) {}

    async::Task<HttpResponse> send(HttpRequest request) override;
    async::Task<HttpStreamResponse> open(HttpRequest request) override;
    void shutDown() override;

    // The part of a request URL that may be logged: its last path segment.
    static std::string endpointOf(const std::string& url);

  private:
    std::unique_ptr<HttpClient> client_;
};

}  // namespace voicedock
