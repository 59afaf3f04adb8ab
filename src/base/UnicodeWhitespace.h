#pragma once

#include <string_view>

namespace voicedock {

// The platform's whitespace-and-line-break set: every character of general category Z plus
// U+0009 to U+000D and U+0085. Transcripts and captions are trimmed with exactly this set.
bool isUnicodeWhitespace(char32_t character);

// `text` (UTF-8) without the set's characters at either end. Ill-formed bytes are kept as
// they are; they never count as whitespace.
std::string_view trimUnicodeWhitespace(std::string_view text);

}  // namespace voicedock
