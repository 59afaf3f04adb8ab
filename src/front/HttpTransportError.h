#pragma once

#include <stdexcept>

namespace voicedock {

// A request that got no usable HTTP response. The description is fixed per kind: it never
// carries a URL, a header or a body.
class HttpTransportError : public std::runtime_error {
  public:
    enum class Kind {
        connectionFailed,
        timedOut,
        // The TLS handshake failed or the server was not trusted.
        secureConnectionFailed,
        protocolError,
        // The response's body was longer than a whole response may be.
        responseTooLarge,
        // The job waiting for the request was cancelled.
        cancelled,
        // The client was shut down; nothing goes out any more.
        sessionEnded,
    };

    explicit HttpTransportError(Kind kind);

    Kind kind() const noexcept { return kind_; }

  private:
    Kind kind_;
};

}  // namespace voicedock
