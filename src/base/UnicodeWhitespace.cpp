/*
 * Treats ICU's Z category and a few control characters as whitespace, and trims that set from both
 * ends of UTF-8 text.
 */
#include "base/UnicodeWhitespace.h"

#include "base/Utf8Text.h"

#include <unicode/uchar.h>

namespace voicedock {

bool isUnicodeWhitespace(char32_t character) {
    if ((character >= 0x09 && character <= 0x0D) || character == 0x85) {
        return true;
    }
    return (U_GET_GC_MASK(static_cast<UChar32>(character)) & U_GC_Z_MASK) != 0;
}

std::string_view trimUnicodeWhitespace(std::string_view text) {
    return trimCharacters(text, [](UChar32 character) {
        // Negative values, such as the end-of-text sentinel, never match.
        return character >= 0 && isUnicodeWhitespace(static_cast<char32_t>(character));
    });
}

}  // namespace voicedock
