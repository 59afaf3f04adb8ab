#include "base/Utf8Text.h"

namespace voicedock {

Utf8Text::Utf8Text(std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    // Opening over caller-owned memory cannot fail for a non-null UText; an empty view may
    // carry a null pointer, which ICU accepts only with length 0.
    utext_openUTF8(&text_, bytes.empty() ? "" : bytes.data(),
                   static_cast<std::int64_t>(bytes.size()), &status);
}

Utf8Text::~Utf8Text() {
    utext_close(&text_);
}

Utf8Text::Step Utf8Text::characterAt(std::int64_t index) {
    const UChar32 character = utext_next32From(&text_, index);
    return {character, utext_getNativeIndex(&text_)};
}

Utf8Text::Step Utf8Text::characterBefore(std::int64_t index) {
    const UChar32 character = utext_previous32From(&text_, index);
    return {character, utext_getNativeIndex(&text_)};
}

}  // namespace voicedock
