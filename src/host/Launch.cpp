#include "host/Launch.h"

#include <nlohmann/json.hpp>

namespace voicedock {

std::optional<Launch> Launch::decode(std::string_view line) {
    if (line.size() > kMaxLineBytes) {
        return std::nullopt;
    }
    // One parse serves both records: each is decoded from the same, unchanged document.
    const auto json = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    auto grant = VoiceGrant::fromJSON(json);
    if (!grant) {
        return std::nullopt;
    }
    auto launch = DockLaunch::fromJSON(json);
    if (!launch || !launch->dock.valid() || !grant->valid()) {
        return std::nullopt;
    }
    return Launch{std::move(*grant), std::move(launch->dock)};
}

}  // namespace voicedock
