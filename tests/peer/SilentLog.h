#pragma once

#include "audio/LogChannel.h"

#include <string_view>

namespace voicedock::peer::testing {

// A log channel for calls whose log nobody reads.
class SilentLog final : public audio::LogChannel {
  public:
    void info(std::string_view) override {}
};

}  // namespace voicedock::peer::testing
