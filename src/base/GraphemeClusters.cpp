/*
 * Cuts UTF-8 text at extended grapheme cluster boundaries, either by a count of clusters or by a
 * byte budget from either end. Each function wraps the bytes in a Utf8Text and asks ICU for a
 * root-locale character break iterator. When ICU cannot make one, it falls back to code point
 * boundaries read through Utf8Text. Text is first cut to its first or last INT32_MAX bytes,
 * because the iterator's offsets are 32-bit.
 */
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
std::string_view leadingCodePoints(Utf8Text& utf8, std::string_view text, std::size_t count) {
    std::int64_t end = 0;
    // Stops at the end of the text, so a count larger than the number of code points returns all
    // of it.
    for (std::size_t i = 0; i < count && end < static_cast<std::int64_t>(text.size()); ++i) {
        end = utf8.characterAt(end).boundary;
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

// The code point boundary at or after byte `offset`, for when break rules are missing.
std::int64_t codePointBoundaryFrom(Utf8Text& utf8, std::int64_t offset) {
    utext_setNativeIndex(utf8.get(), offset);
    const std::int64_t start = utext_getNativeIndex(utf8.get());
    // Setting the index moves an offset inside a code point back to that code point's start. In
    // that case the following boundary is taken, so the result is never before offset.
    return start >= offset ? start : utf8.characterAt(start).boundary;
}

std::unique_ptr<icu::BreakIterator> clustersOf(Utf8Text& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !clusters) {
        return nullptr;
    }
    clusters->setText(utf8.get(), status);
    return U_SUCCESS(status) ? std::move(clusters) : nullptr;
}

// Break iterators index with 32 bits: past that, only the part they can index is looked at.
constexpr auto kIndexable = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

}  // namespace

std::string_view leadingGraphemeClustersWithin(std::string_view text, std::size_t bytes) {
    text = text.substr(0, std::min(text.size(), kIndexable));
    if (text.size() <= bytes) {
        return text;
    }
    Utf8Text utf8(text);
    const auto clusters = clustersOf(utf8);
    if (!clusters) {
        const auto limit = static_cast<std::int64_t>(bytes);
        const std::int64_t next = codePointBoundaryFrom(utf8, limit);
        // A boundary past the limit means the code point straddles it, so the cut steps back one
        // code point to stay within bytes.
        const std::int64_t end = next > limit ? utf8.characterBefore(next).boundary : next;
        return text.substr(0, static_cast<std::size_t>(end));
    }
    // The last boundary not after `bytes`.
    const int32_t end = clusters->preceding(static_cast<int32_t>(bytes) + 1);
    return text.substr(0, static_cast<std::size_t>(std::max(end, 0)));
}

std::string_view trailingGraphemeClustersWithin(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    // Only the last INT32_MAX bytes are kept, so the dropped prefix never enters the result.
    const std::size_t skipped = text.size() > kIndexable ? text.size() - kIndexable : 0;
    text = text.substr(skipped);
    if (text.size() <= bytes) {
        return text;
    }
    const auto start = static_cast<std::int64_t>(text.size() - bytes);
    Utf8Text utf8(text);
    const auto clusters = clustersOf(utf8);
    if (!clusters) {
        return text.substr(static_cast<std::size_t>(codePointBoundaryFrom(utf8, start)));
    }
    // The first boundary not before `start`.
    const int32_t begin = clusters->following(static_cast<int32_t>(start) - 1);
    return begin == icu::BreakIterator::DONE ? std::string_view()
                                             : text.substr(static_cast<std::size_t>(begin));
}

std::string_view leadingGraphemeClusters(std::string_view text, std::size_t count) {
    // Every cluster takes at least one byte.
    if (text.size() <= count) {
        return text;
    }
    text = text.substr(0, std::min(text.size(), kIndexable));
    Utf8Text utf8(text);
    const auto clusters = clustersOf(utf8);
    if (!clusters) {
        return leadingCodePoints(utf8, text, count);
    }
    int32_t end = 0;
    // Each next() moves past one cluster. DONE means the text ran out, and end stays at the last
    // boundary reached.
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
