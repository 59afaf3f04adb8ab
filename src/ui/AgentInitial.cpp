/*
 * Builds the portrait's fallback letter by trimming the name, keeping its first grapheme cluster,
 * upper-casing that with ICU and returning it as UTF-8.
 */
#include "ui/AgentInitial.h"

#include "base/GraphemeClusters.h"
#include "base/UnicodeWhitespace.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace voicedock::ui {

std::string agentInitial(std::string_view agentName) {
    const std::string_view first = leadingGraphemeClusters(trimUnicodeWhitespace(agentName), 1);
    // A name of only whitespace trims to nothing, so there is no cluster to show.
    if (first.empty()) {
        return {};
    }
    icu::UnicodeString character = icu::UnicodeString::fromUTF8(
        icu::StringPiece(first.data(), static_cast<std::int32_t>(first.size())));
    // The root locale applies language-neutral full case mapping, so the result can be longer than
    // the input: "ß" becomes "SS".
    character.toUpper(icu::Locale::getRoot());
    std::string upper;
    character.toUTF8String(upper);
    return upper;
}

}  // namespace voicedock::ui
