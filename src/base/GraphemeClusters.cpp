#include "base/GraphemeClusters.h"

#include "base/Utf8Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

namespace voicedock {

namespace {

// Without break rules, cut after whole code points rather than lose the bound.
std::string_view leadingCodePoints(std::string_view text, std::size_t count) {
    Utf8Text utf8(text);
    std::int64_t end = 0;
    for (std::size_t i = 0; i < count && end < static_cast<std::int64_t>(text.size()); ++i) {
        end = utf8.characterAt(end).boundary;
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

}  // namespace

std::string_view leadingGraphemeClusters(std::string_view text, std::size_t count) {
    // Every cluster takes at least one byte.
    if (text.size() <= count) {
        return text;
    }
    // Break iterators index with 32 bits.
    text = text.substr(0, std::min<std::size_t>(text.size(), std::numeric_limits<int32_t>::max()));

    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !clusters) {
        return leadingCodePoints(text, count);
    }
    Utf8Text utf8(text);
    clusters->setText(utf8.get(), status);
    if (U_FAILURE(status)) {
        return leadingCodePoints(text, count);
    }
    int32_t end = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t next = clusters->next();
        if (next == icu::BreakIterator::DONE) {
            break;
        }
        end = next;
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

}  // namespace voicedock
