#pragma once

#include "async/Task.h"

#include <optional>
#include <string>

namespace voicedock {

// The body of a streamed response. Destroying the stream before its end cancels the request.
class HttpBodyStream {
  public:
    HttpBodyStream(const HttpBodyStream&) = delete;
    HttpBodyStream& operator=(const HttpBodyStream&) = delete;
    virtual ~HttpBodyStream() = default;

    // The next bytes of the body as they arrived, never empty; nothing once the body has ended.
    // Raises HttpTransportError when the transfer fails or the reading job is cancelled.
    virtual async::Task<std::optional<std::string>> read() = 0;

  protected:
    HttpBodyStream() = default;
};

}  // namespace voicedock
