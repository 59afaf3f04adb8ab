#pragma once

#include "async/Task.h"
#include "front/HttpRequest.h"
#include "front/HttpResponse.h"

#include <cstddef>

namespace voicedock {

// The HTTPS session behind the voice front: no cookies, no cache, no stored credentials,
// redirects handed back as responses. Used on the main thread, from jobs.
//
// Every operation raises HttpTransportError when no HTTP response arrives: connection or TLS
// failure, idle timeout, the session shut down, or the awaiting job cancelled (which also
// cancels the request on the wire). A response of any status is a response, not an error.
class HttpClient {
  public:
    // The longest body `send` takes: past it, the request is cancelled and fails with
    // `responseTooLarge`. A streamed body is left to its reader, which bounds its lines.
    static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    virtual ~HttpClient() = default;

    // Sends `request` and waits for the whole response.
    virtual async::Task<HttpResponse> send(HttpRequest request) = 0;
    // Sends `request` and waits only for the response head; the body follows as a stream.
    virtual async::Task<HttpStreamResponse> open(HttpRequest request) = 0;
    // Ends the session: requests in flight fail at once, and so does every later one, without
    // any network traffic.
    virtual void shutDown() = 0;

  protected:
    HttpClient() = default;
};

}  // namespace voicedock
