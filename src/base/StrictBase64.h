#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace voicedock {

// Standard alphabet, padding required, nothing else tolerated: no line breaks, no spaces,
// no URL-safe letters.
std::optional<std::vector<std::uint8_t>> decodeStrictBase64(std::string_view text);

}  // namespace voicedock
