#include "audio/SyslogChannel.h"

#include <syslog.h>

#include <mutex>

namespace voicedock::audio {

SyslogChannel::SyslogChannel(std::string category) : category_(std::move(category)) {
    // openlog keeps the identifier pointer, so it must be a literal; once per process.
    static std::once_flag opened;
    std::call_once(opened, [] { openlog(kBundleIdentifier, LOG_PID, LOG_USER); });
}

void SyslogChannel::info(std::string_view message) {
    syslog(LOG_INFO, "%s: %.*s", category_.c_str(), static_cast<int>(message.size()),
           message.data());
}

}  // namespace voicedock::audio
