#pragma once

#include "audio/LogChannel.h"

#include <string>

namespace voicedock::audio {

// Writes through syslog(3) under the application's bundle identifier; the category leads every
// message, so that one part's lines can be picked out of the journal.
class SyslogChannel final : public LogChannel {
  public:
    static constexpr const char* kBundleIdentifier = "org.voicedock.helper";

    explicit SyslogChannel(std::string category);

    void info(std::string_view message) override;

  private:
    std::string category_;
};

}  // namespace voicedock::audio
