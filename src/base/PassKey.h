#pragma once

namespace voicedock {

// A constructor argument only `T` can make: the constructor stays public, so that
// std::make_shared can call it, while only `T` (its factory) can name the key.
template <typename T>
class PassKey {
  private:
    friend T;
    PassKey() = default;
};

}  // namespace voicedock
