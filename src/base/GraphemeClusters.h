#pragma once

#include <cstddef>
#include <string_view>

namespace voicedock {

// The first `count` user-perceived characters (extended grapheme clusters) of UTF-8 `text`:
// a base character keeps its combining marks and an emoji sequence stays whole.
std::string_view leadingGraphemeClusters(std::string_view text, std::size_t count);

// The longest run of whole clusters from the start of `text` that takes at most `bytes` bytes.
std::string_view leadingGraphemeClustersWithin(std::string_view text, std::size_t bytes);

// The longest run of whole clusters at the end of `text` that takes at most `bytes` bytes.
std::string_view trailingGraphemeClustersWithin(std::string_view text, std::size_t bytes);

}  // namespace voicedock
