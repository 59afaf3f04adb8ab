/*
 * Builds an ordered JSON object so the members keep the order set here; dump throws type_error on
 * text that is not valid UTF-8, answered with nothing.
 */
#include "turns/CanonicalTurnRequest.h"

#include <nlohmann/json.hpp>

namespace voicedock {

std::optional<std::string> CanonicalTurnRequest::toJSON() const {
    nlohmann::ordered_json object;
    object["type"] = kType;
    object["text"] = text;
    object["request_id"] = requestID.toString();
    try {
        return object.dump();
    } catch (const nlohmann::json::type_error&) {
        return std::nullopt;
    }
}

}  // namespace voicedock
