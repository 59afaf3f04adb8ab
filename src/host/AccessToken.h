#pragma once

#include <cstddef>
#include <string_view>

namespace voicedock {

inline constexpr std::size_t kAccessTokenMaxBytes = 16384;

// Whether `token` may be sent as the bearer token: 1 to 16384 bytes on one line. It goes into
// an HTTP header, so no character that could end a line may be in it. The grant's token and
// every rotated token follow this one rule.
bool isUsableAccessToken(std::string_view token);

}  // namespace voicedock
