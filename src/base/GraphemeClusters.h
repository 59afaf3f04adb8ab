#pragma once

#include <cstddef>
#include <string_view>

namespace voicedock {

// The first `count` user-perceived characters (extended grapheme clusters) of UTF-8 `text`:
// a base character keeps its combining marks and an emoji sequence stays whole.
std::string_view leadingGraphemeClusters(std::string_view text, std::size_t count);

}  // namespace voicedock
