#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace voicedock {

// Reads the "data:" lines of the service's event stream and lets through only the events of
// this voice session that are newer than the last one accepted.
class ServerEventFilter {
  public:
    explicit ServerEventFilter(std::string sessionID);

    // The event object that `line` carries, when the line is a "data:" line holding a JSON
    // object, the event does not name another session, and its integer "sequence" (if any) is
    // above `sequence`, which then takes that value. Nothing otherwise, and `sequence` stays.
    std::optional<nlohmann::json> accept(std::string_view line, std::int64_t& sequence) const;

  private:
    bool belongsToOtherSession(const nlohmann::json& event) const;

    std::string sessionID_;
};

}  // namespace voicedock
