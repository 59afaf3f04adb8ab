#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace voicedock::sim {

// The session's server events in order, each with its sequence number, and the readers of the
// event stream waiting for the next ones. Any thread.
class ServerEventLog {
  public:
    // Appends an event of `type` for `sessionID` and gives its sequence number (from 1).
    std::int64_t append(const std::string& sessionID,
                        const std::string& type,
                        const nlohmann::json& payload);

    // What a stream opened at `epoch` reads next: the events after `after`, waiting up to `wait`
    // for one when there is none yet (an empty list then). Nothing when the stream must end: it
    // was dropped since `epoch`, or the log is closed.
    std::optional<std::vector<nlohmann::json>> next(std::int64_t after,
                                                    std::uint64_t epoch,
                                                    std::chrono::milliseconds wait);

    std::uint64_t epoch() const;
    // Ends every stream open now.
    void dropStreams();
    // Ends every stream, now and later.
    void close();

    std::vector<nlohmann::json> events() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<nlohmann::json> events_;
    std::uint64_t epoch_ = 0;
    bool closed_ = false;
};

}  // namespace voicedock::sim
