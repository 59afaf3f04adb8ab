/*
 * Checks StringsTable::parse on strings-file text: key-value pairs, quoted or not, ended by
 * semicolons, with block and line comments allowed between tokens, backslash and Unicode escapes,
 * and an optional byte order mark. Any syntax error makes the whole parse return nullopt rather
 * than a partial table, and a later repeat of a key replaces the earlier value. FindsByKey adds
 * that lookups are case-sensitive and return null for absent keys.
 */
#include "copy/StringsTable.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace voicedock {
namespace {

using Entries = std::map<std::string, std::string, std::less<>>;

struct ParseCase {
    std::string name;
    std::string text;
    std::optional<Entries> expected;
};

class StringsTableParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StringsTableParsing, Parses) {
    const auto table = StringsTable::parse(GetParam().text);
    // Presence is compared first, and entries only when a table exists, so a failure never
    // dereferences an empty optional.
    ASSERT_EQ(table.has_value(), GetParam().expected.has_value());
    if (table) {
        EXPECT_EQ(table->entries(), *GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    StringsTableParsing,
    ::testing::Values(
        ParseCase{"empty", "", Entries{}},
        ParseCase{"commentsOnly", "/* a */\n// b\n  \n", Entries{}},
        ParseCase{"entriesWithComments",
                  "/* Title */\n\"title\" = \"Voice call\";\n// Close\n\"close\"=\"Close\" ;\n",
                  Entries{{"title", "Voice call"}, {"close", "Close"}}},
        ParseCase{"commentsBetweenTokens", "\"a\" /* x */ = // y\n \"b\" /**/;",
                  Entries{{"a", "b"}}},
        ParseCase{"commentMarksInsideText", R"("url" = "http://x/*y*/";)",
                  Entries{{"url", "http://x/*y*/"}}},
        ParseCase{"escapes", R"("k" = "say \"hi\"\\\n\t\r\'";)",
                  Entries{{"k", "say \"hi\"\\\n\t\r'"}}},
        ParseCase{"unicodeEscapes", R"("k" = "caf\u00E9 \U00e9 \UD83D\UDC4B!";)",
                  Entries{{"k", "caf\u00E9 \u00E9 \U0001F44B!"}}},
        ParseCase{"rawUTF8", "\"k\" = \"\u00C0 bient\u00F4t \u2026\";",
                  Entries{{"k", "\u00C0 bient\u00F4t \u2026"}}},
        ParseCase{"unquotedTokens", "title = Voice.call-1;", Entries{{"title", "Voice.call-1"}}},
        ParseCase{"keyAlone", "\"ok\";", Entries{{"ok", "ok"}}},
        ParseCase{"lastRepeatWins", "\"a\" = \"1\"; \"a\" = \"2\";", Entries{{"a", "2"}}},
        ParseCase{"byteOrderMark", "\xEF\xBB\xBF\"a\" = \"b\";", Entries{{"a", "b"}}},
        ParseCase{"newlineInsideText", "\"a\" = \"one\ntwo\";", Entries{{"a", "one\ntwo"}}},
        ParseCase{"missingSemicolon", "\"a\" = \"b\"\n\"c\" = \"d\";", std::nullopt},
        ParseCase{"missingValue", "\"a\" = ;", std::nullopt},
        ParseCase{"unterminatedText", "\"a\" = \"b;", std::nullopt},
        ParseCase{"unterminatedComment", "\"a\" = \"b\"; /* open", std::nullopt},
        ParseCase{"unknownEscape", R"("a" = "\q";)", std::nullopt},
        ParseCase{"shortUnicodeEscape", R"("a" = "\u00E";)", std::nullopt},
        ParseCase{"loneSurrogate", R"("a" = "\UD83D";)", std::nullopt},
        ParseCase{"illFormedUTF8", "\"a\" = \"\xC3\";", std::nullopt},
        ParseCase{"stray", "\"a\" = \"b\"; ?", std::nullopt}),
    [](const auto& param) { return param.param.name; });

TEST(StringsTableTest, FindsByKey) {
    const auto table = StringsTable::parse("\"mute\" = \"Mute\";");
    ASSERT_TRUE(table);
    // find returns a pointer, null when the key is absent, so it is checked before being
    // dereferenced.
    ASSERT_NE(table->find("mute"), nullptr);
    EXPECT_EQ(*table->find("mute"), "Mute");
    EXPECT_EQ(table->find("Mute"), nullptr);
}

}  // namespace
}  // namespace voicedock
