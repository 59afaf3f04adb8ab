#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace voicedock {

// The user's persistent settings: text values by key, kept across processes. Main thread only.
class UserDefaults {
  public:
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;
    virtual ~UserDefaults() = default;

    // The text stored under `key`; nothing when the key is absent or holds no text.
    virtual std::optional<std::string> string(std::string_view key) const = 0;
    virtual void setString(std::string_view key, std::string_view value) = 0;
    virtual void remove(std::string_view key) = 0;

  protected:
    UserDefaults() = default;
};

}  // namespace voicedock
