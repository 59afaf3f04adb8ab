#pragma once

#include "base/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace voicedock {

// What the host reports about a turn request.
struct CanonicalTurnResult {
    enum class State { sent, completed, failed, pending };

    static constexpr std::string_view kExpectedType = "dm_turn_result";

    std::string type;
    Uuid requestID;
    State state = State::pending;
    std::optional<std::string> text;

    // Decodes "type", "state", "text" (absent or null for none) and "request_id"; other
    // members are ignored. Any member of the wrong kind fails the whole record.
    static std::optional<CanonicalTurnResult> fromJSON(const nlohmann::json& json);

    friend bool operator==(const CanonicalTurnResult&, const CanonicalTurnResult&) = default;
};

std::string_view toString(CanonicalTurnResult::State state);
std::optional<CanonicalTurnResult::State> canonicalTurnStateFrom(std::string_view text);

}  // namespace voicedock
