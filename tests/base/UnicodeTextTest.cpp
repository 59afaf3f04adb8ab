/*
 * Checks the Unicode text helpers: which code points count as whitespace, trimming that whitespace
 * from both ends of UTF-8 text, and cutting UTF-8 text to a number of grapheme clusters or to the
 * whole clusters that fit a byte limit, from the front or the back. Each test walks a table of
 * cases and prints the input on failure.
 */
#include "base/GraphemeClusters.h"
#include "base/UnicodeWhitespace.h"

#include <gtest/gtest.h>

#include <string>

namespace voicedock {
namespace {

TEST(UnicodeWhitespaceTest, SetIsCategoryZPlusTheAsciiControlsAndNextLine) {
    for (const char32_t c :
         {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
          U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
        EXPECT_TRUE(isUnicodeWhitespace(c)) << static_cast<unsigned>(c);
    }
    // Format characters and the other C0 controls look blank but are not in the set.
    for (const char32_t c : {U'\u0008', U'\u000E', U'\u001C', U'\u001F', U'\u200B', U'\u180E',
                             U'\uFEFF', U'\u00AD', U'a', U'_', U'\u3001'}) {
        EXPECT_FALSE(isUnicodeWhitespace(c)) << static_cast<unsigned>(c);
    }
}

// Only whitespace in the set above is removed: a leading zero width space stays, an invalid byte
// between spaces survives, and an accent stays with its e.
TEST(UnicodeWhitespaceTest, TrimsBothEndsOnly) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    for (const Case& c : {
             Case{"", ""},
             Case{" \t\r\n\v\f", ""},
             Case{"  a b  ", "a b"},
             Case{"\u3000\u2028hello\u2029\u0085", "hello"},
             Case{"\u00A0x\u00A0", "x"},
             Case{"\u200Bx ", "\u200Bx"},
             Case{" \xFF ", "\xFF"},
             Case{"e\u0301 ", "e\u0301"},
         }) {
        EXPECT_EQ(trimUnicodeWhitespace(c.text), c.trimmed) << c.text;
    }
}

// Counting is by clusters, not code points: a joined family, a flag pair, a thumb with a skin
// tone, CRLF and a Hangul syllable built from jamo each count as one, and a count past the end
// returns the whole text.
TEST(GraphemeClustersTest, CountsUserPerceivedCharacters) {
    struct Case {
        std::string text;
        std::size_t count;
        std::string prefix;
    };
    for (const Case& c : {
             Case{"abc", 2, "ab"},
             Case{"abc", 3, "abc"},
             Case{"abc", 10, "abc"},
             Case{"abc", 0, ""},
             Case{"e\u0301e\u0301e\u0301", 2, "e\u0301e\u0301"},
             Case{"\U0001F468\u200D\U0001F469\u200D\U0001F467x", 1,
                  "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
             Case{"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 1, "\U0001F1E9\U0001F1EA"},
             Case{"\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD", 1, "\U0001F44D\U0001F3FD"},
             Case{"\r\nx", 1, "\r\n"},
             Case{"\u1100\u1161\u11A8!", 1, "\u1100\u1161\u11A8"},
         }) {
        EXPECT_EQ(leadingGraphemeClusters(c.text, c.count), c.prefix) << c.text;
    }
}

TEST(GraphemeClustersTest, KeepsWholeClustersWithinAByteBound) {
    struct Case {
        std::string text;
        std::size_t bytes;
        std::string leading;
        std::string trailing;
    };
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 18 bytes
    // Each side stops at the first cluster that does not fit rather than skipping it, so family +
    // "a" within 17 bytes gives "" from the front even though "a" alone would fit.
    for (const Case& c : {
             Case{"abc", 3, "abc", "abc"},
             Case{"abc", 2, "ab", "bc"},
             Case{"abc", 0, "", ""},
             Case{"", 4, "", ""},
             // A cluster that does not fit whole is left out.
             Case{"xe\u0301y", 2, "x", "y"},
             Case{"xe\u0301y", 3, "x", "y"},
             Case{"xe\u0301y", 4, "xe\u0301", "e\u0301y"},
             Case{family + "a", 17, "", "a"},
             Case{"a" + family, 18, "a", family},
             Case{family, 17, "", ""},
             Case{"\r\n\r\n", 3, "\r\n", "\r\n"},
             Case{"\u00E9\u00E9", 3, "\u00E9", "\u00E9"},
         }) {
        EXPECT_EQ(leadingGraphemeClustersWithin(c.text, c.bytes), c.leading)
            << c.text << " " << c.bytes;
        EXPECT_EQ(trailingGraphemeClustersWithin(c.text, c.bytes), c.trailing)
            << c.text << " " << c.bytes;
    }
}

}  // namespace
}  // namespace voicedock
