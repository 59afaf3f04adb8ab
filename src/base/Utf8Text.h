#pragma once

#include <unicode/utext.h>

#include <cstdint>
#include <string_view>

namespace voicedock {

// ICU's text view over UTF-8 bytes, indexed by byte offset. Ill-formed sequences read as
// U+FFFD, which no caller treats as whitespace or a mark. The bytes must outlive the view.
class Utf8Text {
  public:
    struct Step {
        UChar32 character;      // U_SENTINEL at either end of the text
        std::int64_t boundary;  // byte offset after (reading forward) or of (backward) it
    };

    explicit Utf8Text(std::string_view bytes);
    ~Utf8Text();
    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;

    // The character that starts at byte offset `index`.
    Step characterAt(std::int64_t index);
    // The character that ends at byte offset `index`.
    Step characterBefore(std::int64_t index);

    UText* get() { return &text_; }

  private:
    UText text_ = UTEXT_INITIALIZER;
};

// `text` (UTF-8) without the characters that `matches` at either end.
template <typename Predicate>
std::string_view trimCharacters(std::string_view text, Predicate matches) {
    Utf8Text utf8(text);
    std::int64_t begin = 0;
    std::int64_t end = static_cast<std::int64_t>(text.size());
    while (begin < end) {
        const Utf8Text::Step step = utf8.characterAt(begin);
        if (!matches(step.character)) {
            break;
        }
        begin = step.boundary;
    }
    while (end > begin) {
        const Utf8Text::Step step = utf8.characterBefore(end);
        if (!matches(step.character)) {
            break;
        }
        end = step.boundary;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace voicedock
