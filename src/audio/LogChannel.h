#pragma once

#include <string_view>

namespace voicedock::audio {

// One category of the system log, written at info level.
class LogChannel {
  public:
    virtual ~LogChannel() = default;
    virtual void info(std::string_view message) = 0;
};

}  // namespace voicedock::audio
