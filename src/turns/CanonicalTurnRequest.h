#pragma once

#include "base/Uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace voicedock {

// A user utterance handed to the host as a direct-message turn. The type is fixed; the host
// echoes `requestID` in every result for this request.
struct CanonicalTurnRequest {
    static constexpr std::string_view kType = "dm_turn";

    Uuid requestID;
    std::string text;

    // Compact JSON with the members "type", "text", "request_id" in that order. Nothing when
    // the text cannot be encoded (it is not valid UTF-8).
    std::optional<std::string> toJSON() const;

    friend bool operator==(const CanonicalTurnRequest&, const CanonicalTurnRequest&) = default;
};

}  // namespace voicedock
