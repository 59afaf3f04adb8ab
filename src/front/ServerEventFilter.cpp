#include "front/ServerEventFilter.h"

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
    const nlohmann::json* named = nullptr;
    if (const auto top = event.find("voice_session_id"); top != event.end()) {
        named = &*top;
    } else if (const auto payload = event.find("payload");
               payload != event.end() && payload->is_object()) {
        if (const auto inner = payload->find("voice_session_id"); inner != payload->end()) {
            named = &*inner;
        }
    }
    return named && named->is_string() && named->get_ref<const std::string&>() != sessionID_;
}

std::optional<nlohmann::json> ServerEventFilter::accept(std::string_view line,
                                                        std::int64_t& sequence) const {
    if (!line.starts_with(kDataPrefix)) {
        return std::nullopt;
    }
    line.remove_prefix(kDataPrefix.size());
    auto event =
        nlohmann::json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    if (!event.is_object() || belongsToOtherSession(event)) {
        return std::nullopt;
    }
    if (const auto number = sequenceOf(event)) {
        if (sequence >= *number) {
            return std::nullopt;
        }
        sequence = *number;
    }
    return event;
}

}  // namespace voicedock
