/*
 * Maps host result states to and from their wire texts through one shared table. Decodes a result
 * record, failing the whole record on any missing or malformed required member.
 */
#include "turns/CanonicalTurnResult.h"

#include "base/JSONMembers.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace voicedock {

namespace {

using State = CanonicalTurnResult::State;

constexpr std::array<std::pair<State, std::string_view>, 4> kStateTexts{{
    {State::sent, "sent"},
    {State::completed, "completed"},
    {State::failed, "failed"},
    {State::pending, "pending"},
}};

}  // namespace

std::string_view toString(State state) {
    for (const auto& [candidate, text] : kStateTexts) {
        if (candidate == state) {
            return text;
        }
    }
    // Reached only for a value outside the table, such as a cast integer; the empty view matches
    // no state text.
    return {};
}

std::optional<State> canonicalTurnStateFrom(std::string_view text) {
    for (const auto& [state, candidate] : kStateTexts) {
        if (candidate == text) {
            return state;
        }
    }
    return std::nullopt;
}

std::optional<CanonicalTurnResult> CanonicalTurnResult::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    CanonicalTurnResult result;

    const std::string* type = json_members::textMember(json, "type");
    if (!type) {
        return std::nullopt;
    }
    result.type = *type;

    const std::string* stateText = json_members::textMember(json, "state");
    // An unknown state text fails the record like a missing one.
    const auto state = stateText ? canonicalTurnStateFrom(*stateText) : std::nullopt;
    if (!state) {
        return std::nullopt;
    }
    result.state = *state;

    json_members::Reader reader{json};
    result.text = reader.optionalString("text");
    if (!reader.ok) {
        return std::nullopt;
    }

    const std::string* requestID = json_members::textMember(json, "request_id");
    // The request ID must parse as a UUID; it is what `CanonicalTurn::receive` matches on.
    const auto uuid = requestID ? Uuid::parse(*requestID) : std::nullopt;
    if (!uuid) {
        return std::nullopt;
    }
    result.requestID = *uuid;
    return result;
}

}  // namespace voicedock
