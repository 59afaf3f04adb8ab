#pragma once

#include "host/DockRect.h"
#include "turns/CanonicalTurnResult.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

namespace voicedock {

// One decoded line from the host after the launch line: a turn result or a dock update.
using HostInput = std::variant<CanonicalTurnResult, DockRect>;

inline constexpr std::size_t kMaxTurnResultLineBytes = 295936;
inline constexpr std::size_t kMaxDockUpdateLineBytes = 4096;

// A turn result of type "dm_turn_result" first; otherwise a dock update (a top-level dock
// object, not checked for validity) of at most 4096 bytes; otherwise nothing: the line is
// dropped.
std::optional<HostInput> decodeHostInput(std::string_view line);

}  // namespace voicedock
