/*
 * Parses a ".strings" text in one pass. A leading UTF-8 byte-order mark is dropped and ill-formed
 * UTF-8 is rejected. A Parser then walks the text with a single cursor, reading a key, an optional
 * "=" value and a ";" for each entry, with blanks and comments between them. Any syntax error
 * rejects the whole text, and a later entry for the same key replaces an earlier one.
 */
#include "copy/StringsTable.h"

#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace voicedock {

namespace {

bool isWellFormedUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int64_t>(text.size());
    for (int64_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT advances i past one sequence and sets c negative for an ill-formed or truncated
        // one.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

bool isUnquotedCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

std::optional<char16_t> hexUnit(std::string_view digits) {
    if (digits.size() != 4) {
        return std::nullopt;
    }
    char16_t unit = 0;
    for (const char c : digits) {
        // Shifted before each digit is added: "00e9" builds 0x0, 0x0, 0xe, then 0xe9.
        unit = static_cast<char16_t>(unit << 4);
        if (c >= '0' && c <= '9') {
            unit = static_cast<char16_t>(unit | (c - '0'));
        } else if (c >= 'a' && c <= 'f') {
            unit = static_cast<char16_t>(unit | (c - 'a' + 10));
        } else if (c >= 'A' && c <= 'F') {
            unit = static_cast<char16_t>(unit | (c - 'A' + 10));
        } else {
            return std::nullopt;
        }
    }
    return unit;
}

class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Each turn of the loop reads one entry; the loop ends only when skipBlanksAndComments fails
    // on an unterminated block comment.
    bool parse(std::map<std::string, std::string, std::less<>>& entries) {
        while (skipBlanksAndComments()) {
            if (atEnd()) {
                return true;
            }
            auto key = token();
            // A key must be followed by "=" or ";": a lone `"a"` at the end of the text gets past
            // here and then fails at the ";" check.
            if (!key || !skipBlanksAndComments()) {
                return false;
            }
            std::optional<std::string> value;
            if (peek() == '=') {
                ++position_;
                if (!skipBlanksAndComments() || !(value = token()) || !skipBlanksAndComments()) {
                    return false;
                }
            } else {
                value = *key;
            }
            if (peek() != ';') {
                return false;
            }
            ++position_;
            entries.insert_or_assign(std::move(*key), std::move(*value));
        }
        return false;
    }

  private:
    bool atEnd() const { return position_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[position_]; }

    // False on an unterminated block comment.
    bool skipBlanksAndComments() {
        while (!atEnd()) {
            const char c = text_[position_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                ++position_;
            } else if (text_.substr(position_, 2) == "//") {
                // A line comment with no newline after it runs to the end of the text.
                const auto end = text_.find('\n', position_);
                position_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else if (text_.substr(position_, 2) == "/*") {
                const auto end = text_.find("*/", position_ + 2);
                if (end == std::string_view::npos) {
                    return false;
                }
                position_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    std::optional<std::string> token() {
        if (peek() == '"') {
            return quoted();
        }
        const std::size_t start = position_;
        // Unquoted tokens stop at the first character outside the allowed set, so `a b;` fails at
        // the ";" check.
        while (!atEnd() && isUnquotedCharacter(text_[position_])) {
            ++position_;
        }
        if (position_ == start) {
            return std::nullopt;
        }
        return std::string(text_.substr(start, position_ - start));
    }

    std::optional<std::string> quoted() {
        ++position_;
        std::string value;
        std::u16string units;  // consecutive \u escapes, joined so surrogate pairs combine
        while (!atEnd()) {
            const char c = text_[position_++];
            if (c == '\\' && (peek() == 'u' || peek() == 'U')) {
                const auto unit = hexUnit(text_.substr(position_ + 1, 4));
                if (!unit) {
                    return std::nullopt;
                }
                units.push_back(*unit);
                // Skips the letter and its four digits; the backslash was consumed above.
                position_ += 5;
                continue;
            }
            if (!flush(units, value)) {
                return std::nullopt;
            }
            if (c == '"') {
                return value;
            }
            if (c != '\\') {
                value.push_back(c);
                continue;
            }
            // A backslash as the last character of the text reads as NUL and fails like any
            // unknown escape.
            switch (atEnd() ? '\0' : text_[position_++]) {
                case '"':
                    value.push_back('"');
                    break;
                case '\\':
                    value.push_back('\\');
                    break;
                case '\'':
                    value.push_back('\'');
                    break;
                case 'n':
                    value.push_back('\n');
                    break;
                case 't':
                    value.push_back('\t');
                    break;
                case 'r':
                    value.push_back('\r');
                    break;
                default:
                    return std::nullopt;
            }
        }
        // The text ended before the closing quote.
        return std::nullopt;
    }

    // Appends escaped UTF-16 units as UTF-8; an unpaired surrogate is an error.
    static bool flush(std::u16string& units, std::string& value) {
        if (units.empty()) {
            return true;
        }
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        // The first call only measures: with no buffer, ICU reports the needed length with
        // U_BUFFER_OVERFLOW_ERROR, which is expected here; any other failure, such as a lone
        // surrogate, rejects the string.
        u_strToUTF8(nullptr, 0, &length, units.data(), static_cast<int32_t>(units.size()), &status);
        if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
            return false;
        }
        const std::size_t offset = value.size();
        value.resize(offset + static_cast<std::size_t>(length));
        status = U_ZERO_ERROR;
        // The second call writes into the room just added after the text already built.
        u_strToUTF8(value.data() + offset, length, nullptr, units.data(),
                    static_cast<int32_t>(units.size()), &status);
        units.clear();
        return U_SUCCESS(status);
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

}  // namespace

std::optional<StringsTable> StringsTable::parse(std::string_view text) {
    // Only a mark at the very start is dropped.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    if (!isWellFormedUTF8(text)) {
        return std::nullopt;
    }
    StringsTable table;
    if (!Parser(text).parse(table.entries_)) {
        return std::nullopt;
    }
    return table;
}

const std::string* StringsTable::find(std::string_view key) const {
    // std::less<> lets a string_view find the key without building a string.
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
}

}  // namespace voicedock
