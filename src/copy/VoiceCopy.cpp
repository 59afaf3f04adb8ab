/*
 * Picks one supported language from an explicit locale or the preferred languages, and loads that
 * language's ".lproj" catalogue and the English one from the resource bundle. Each key is answered
 * with the chosen language's text, falling back to English and then to the key's raw value.
 */
#include "copy/VoiceCopy.h"

#include "base/UnicodeWhitespace.h"
#include "copy/PreferredLanguages.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

namespace voicedock {

namespace {

std::string lowercased(std::string_view text) {
    std::string lower;
    // The root locale keeps lowering free of language-specific rules such as the Turkish dotted I.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lower);
    return lower;
}

// The language piece of an identifier such as " pt_BR" or "zh-Hans-CN": trimmed, lower
// case, before the first "-" or "_" that follows some text.
std::string languagePiece(std::string_view candidate) {
    const std::string lower = lowercased(trimUnicodeWhitespace(candidate));
    // Leading separators are skipped: " pt_BR" gives "pt", "-en" gives "en", and a text of only
    // separators gives "".
    const auto begin = lower.find_first_not_of("-_");
    if (begin == std::string::npos) {
        return {};
    }
    const auto end = lower.find_first_of("-_", begin);
    return lower.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

bool isSupported(std::string_view code) {
    return std::find(VoiceCopy::languages.begin(), VoiceCopy::languages.end(), code) !=
           VoiceCopy::languages.end();
}

}  // namespace

std::string_view VoiceCopy::rawValue(Key key) {
    // Indexes by the enum's value, so the table's rows must be in the same order as Key.
    return keyTable[static_cast<std::size_t>(key)].rawValue;
}

std::optional<VoiceCopy::Key> VoiceCopy::keyFrom(std::string_view raw) {
    const auto found = std::find_if(keyTable.begin(), keyTable.end(),
                                    [raw](const KeyEntry& entry) { return entry.rawValue == raw; });
    if (found == keyTable.end()) {
        return std::nullopt;
    }
    return found->key;
}

VoiceCopy::VoiceCopy(std::optional<std::string_view> locale, const ResourceBundle& bundle)
    : VoiceCopy(locale, bundle, locale ? std::vector<std::string>{} : preferredLanguages()) {}

VoiceCopy::VoiceCopy(std::optional<std::string_view> locale,
                     const ResourceBundle& bundle,
                     std::span<const std::string> preferredLanguages)
    : language_(resolveLanguage(locale, preferredLanguages)), english_(catalogue("en", bundle)) {
    // For English the same catalogue is reused instead of being read twice.
    catalogue_ = language_ == "en" ? english_ : catalogue(language_, bundle);
}

std::string VoiceCopy::resolveLanguage(std::optional<std::string_view> locale,
                                       std::span<const std::string> preferredLanguages) {
    if (locale) {
        const std::string piece = languagePiece(*locale);
        // An explicit but unsupported locale gives "en" at once, without trying the preferred
        // languages.
        return isSupported(piece) ? piece : "en";
    }
    for (const std::string& candidate : preferredLanguages) {
        const std::string piece = languagePiece(candidate);
        if (isSupported(piece)) {
            return piece;
        }
    }
    return "en";
}

std::optional<LocalizationBundle> VoiceCopy::catalogue(std::string_view language,
                                                       const ResourceBundle& bundle) {
    const auto directory = bundle.resource(language, "lproj");
    return directory ? LocalizationBundle::open(*directory) : std::nullopt;
}

std::string VoiceCopy::text(Key key) const {
    const std::string_view raw = rawValue(key);
    const std::string fallback =
        english_ ? english_->localizedString(raw, std::nullopt, tableName) : std::string(raw);
    if (!catalogue_) {
        return fallback;
    }
    // Without an English catalogue no value is passed, so a miss in the chosen table yields the
    // raw key.
    return catalogue_->localizedString(
        raw, english_ ? std::optional<std::string_view>(fallback) : std::nullopt, tableName);
}

bool VoiceCopy::isRightToLeft() const {
    // Only the Arabic and Hebrew codes count as right-to-left.
    return language_ == "ar" || language_ == "he";
}

}  // namespace voicedock
