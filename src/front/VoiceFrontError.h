#pragma once

#include <stdexcept>

namespace voicedock {

// The voice service answered, but not as the front needs.
class VoiceFrontError : public std::runtime_error {
  public:
    enum class Code {
        // Not an HTTP response, a status other than 2xx, 401 or 403 (redirects included), an
        // offer answer without the required turn header, an empty or non-UTF-8 answer, or an
        // event stream line too long to hold.
        invalidResponse,
        // Status 401 or 403: the grant is no longer accepted.
        unauthorized,
    };

    explicit VoiceFrontError(Code code);

    Code code() const noexcept { return code_; }

  private:
    Code code_;
};

}  // namespace voicedock
