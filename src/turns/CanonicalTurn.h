#pragma once

#include "turns/CanonicalTurnResult.h"

#include <optional>
#include <string>

namespace voicedock {

// Decides which user utterances become turns for the host and where the host's answers go.
class CanonicalTurn {
  public:
    // A result that belongs to the current turn, ready for the voice model.
    struct Output {
        std::string callID;
        CanonicalTurnResult::State state = CanonicalTurnResult::State::pending;
        std::optional<std::string> text;

        friend bool operator==(const Output&, const Output&) = default;
    };
};

}  // namespace voicedock
