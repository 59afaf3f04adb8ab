#pragma once

#include <optional>
#include <string>

namespace voicedock::peer::testing {

// Length-prefixed text over a stream socket, between a benchmark and its far-side child.
bool writeText(int fd, const std::string& text);
// The next text, or nothing when the other end closed.
std::optional<std::string> readText(int fd);

}  // namespace voicedock::peer::testing
