#pragma once

#include <exception>

namespace voicedock::async {

// Thrown by an operation that stopped because its job was cancelled or the object it worked
// for was replaced while it waited.
class CancelledError : public std::exception {
  public:
    const char* what() const noexcept override { return "cancelled"; }
};

}  // namespace voicedock::async
