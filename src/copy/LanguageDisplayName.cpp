#include "copy/LanguageDisplayName.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace voicedock {

std::optional<std::string> englishLanguageName(std::string_view identifier) {
    // POSIX locale names carry a codeset and modifier that language tags do not.
    std::string tag(identifier.substr(0, identifier.find_first_of(".@")));
    std::replace(tag.begin(), tag.end(), '_', '-');

    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status) || locale.isBogus() || *locale.getLanguage() == '\0') {
        return std::nullopt;
    }
    icu::UnicodeString name;
    locale.getDisplayLanguage(icu::Locale::getEnglish(), name);
    // ICU answers with the code itself when it has no name for the language.
    if (name.isEmpty() || name == icu::UnicodeString(locale.getLanguage(), -1, US_INV)) {
        return std::nullopt;
    }
    std::string english;
    name.toUTF8String(english);
    return english;
}

}  // namespace voicedock
