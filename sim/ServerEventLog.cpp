/*
 * Keeps every appended event in one vector under a mutex and wakes waiting stream readers through
 * one condition variable whenever the log grows, streams are dropped or the log closes. A reader
 * holds the epoch it opened at and the last sequence it saw. next() checks both against the shared
 * state, so dropStreams() ends only readers opened before the bump, while close() ends every
 * reader, including later ones.
 */
#include "ServerEventLog.h"

namespace voicedock::sim {

std::int64_t ServerEventLog::append(const std::string& sessionID,
                                    const std::string& type,
                                    const nlohmann::json& payload) {
    std::int64_t sequence = 0;
    {
        std::lock_guard lock(mutex_);
        // The sequence is the event's 1-based position, so next() can use `after` as the index of
        // the first unread event: after 3 starts at index 3, which is sequence 4.
        sequence = static_cast<std::int64_t>(events_.size()) + 1;
        // A payload that is not an object is replaced by an empty one, so the session id can
        // always be added.
        nlohmann::json body = payload.is_object() ? payload : nlohmann::json::object();
        body["voice_session_id"] = sessionID;
        events_.push_back({{"type", type},
                           {"sequence", sequence},
                           {"voice_session_id", sessionID},
                           {"payload", std::move(body)}});
    }
    changed_.notify_all();
    return sequence;
}

std::optional<std::vector<nlohmann::json>> ServerEventLog::next(std::int64_t after,
                                                                std::uint64_t epoch,
                                                                std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    const auto pending = [&] {
        return closed_ || epoch_ != epoch || static_cast<std::int64_t>(events_.size()) > after;
    };
    changed_.wait_for(lock, wait, pending);
    // Checked again after the wait because a timeout returns with nothing pending. Ending wins
    // over any events still unread.
    if (closed_ || epoch_ != epoch) {
        return std::nullopt;
    }
    std::vector<nlohmann::json> found;
    // A negative `after` is clamped to 0, which reads the whole log.
    for (std::int64_t i = std::max<std::int64_t>(after, 0);
         i < static_cast<std::int64_t>(events_.size()); ++i) {
        found.push_back(events_[static_cast<std::size_t>(i)]);
    }
    return found;
}

std::uint64_t ServerEventLog::epoch() const {
    std::lock_guard lock(mutex_);
    return epoch_;
}

void ServerEventLog::dropStreams() {
    {
        std::lock_guard lock(mutex_);
        ++epoch_;
    }
    changed_.notify_all();
}

void ServerEventLog::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

std::vector<nlohmann::json> ServerEventLog::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

}  // namespace voicedock::sim
