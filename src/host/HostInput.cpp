#include "host/HostInput.h"

#include <nlohmann/json.hpp>

namespace voicedock {

std::optional<HostInput> decodeHostInput(std::string_view line) {
    if (line.size() > kMaxTurnResultLineBytes) {
        return std::nullopt;
    }
    // Both readings share one parse of the line; each behaves as if it had its own.
    const auto json = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    if (auto result = CanonicalTurnResult::fromJSON(json);
        result && result->type == CanonicalTurnResult::kExpectedType) {
        return HostInput(std::move(*result));
    }
    if (line.size() > kMaxDockUpdateLineBytes) {
        return std::nullopt;
    }
    if (auto dock = DockRect::fromJSON(json)) {
        return HostInput(std::move(*dock));
    }
    return std::nullopt;
}

}  // namespace voicedock
