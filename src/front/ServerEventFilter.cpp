/*
 * Turns one event-stream line into an accepted JSON event. accept strips the "data:" prefix,
 * parses the rest without exceptions, drops non-objects and events naming another session, then
 * requires a strictly rising sequence through the caller's counter. The filter holds only the
 * session ID, so the ordering state lives in the counter the caller passes by reference on each
 * call.
 */
#include "front/ServerEventFilter.h"

#include "base/JSONMembers.h"

#include <limits>
#include <utility>

namespace voicedock {

namespace {

constexpr std::string_view kDataPrefix = "data:";

// A "sequence" read as a signed 64-bit integer; floating-point numbers and integers beyond that
// range are not sequence numbers.
std::optional<std::int64_t> sequenceOf(const nlohmann::json& event) {
    const auto found = event.find("sequence");
    if (found == event.end()) {
        return std::nullopt;
    }
    // nlohmann keeps non-negative integers as unsigned, so positive sequences arrive here; values
    // above INT64_MAX, e.g. 2^63, are refused rather than wrapping to a negative number.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer()) {
        return found->get<std::int64_t>();
    }
    return std::nullopt;
}

}  // namespace

ServerEventFilter::ServerEventFilter(std::string sessionID) : sessionID_(std::move(sessionID)) {}

bool ServerEventFilter::belongsToOtherSession(const nlohmann::json& event) const {
    // A top-level member decides, whatever it holds; only without one does the payload's count.
    const nlohmann::json* named = json_members::member(event, "voice_session_id");
    if (!named) {
        const nlohmann::json* payload = json_members::member(event, "payload");
        named = payload ? json_members::member(*payload, "voice_session_id") : nullptr;
    }
    // Only a text ID that differs from this session's rejects the event; with no ID at either
    // level the event is kept.
    const std::string* sessionID = json_members::text(named);
    return sessionID && *sessionID != sessionID_;
}

std::optional<nlohmann::json> ServerEventFilter::accept(std::string_view line,
                                                        std::int64_t& sequence) const {
    if (!line.starts_with(kDataPrefix)) {
        return std::nullopt;
    }
    line.remove_prefix(kDataPrefix.size());
    // With exceptions off, bad JSON gives a discarded value that is_object rejects below; JSON
    // allows leading white space, so "data: {...}" still parses.
    auto event =
        nlohmann::json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    if (!event.is_object() || belongsToOtherSession(event)) {
        return std::nullopt;
    }
    // Events without an integer sequence pass and leave the counter alone. With the counter at 5,
    // a 5 or a 3 is dropped as a repeat, while a 7 passes and sets it to 7 even though 6 never
    // came.
    if (const auto number = sequenceOf(event)) {
        if (sequence >= *number) {
            return std::nullopt;
        }
        sequence = *number;
    }
    return event;
}

}  // namespace voicedock
