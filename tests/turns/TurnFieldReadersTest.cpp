/*
 * Tests the turn_fields readers. Each one takes a JSON value, given by pointer where a member may
 * be missing, and returns a string_view into it or nothing. Cases are tables of ReaderCase; a
 * missing member is passed as a null pointer. identifier accepts 1 to 128 bytes of printable ASCII
 * without spaces. transcript accepts UTF-8 of up to 4096 bytes that is not blank, holds no control
 * or format character, and does not open with a slash after blanks and opening marks. functionCall
 * finds the call ID of the only call in an output array, which must be "ask_called_de" with
 * completed status and empty-object arguments of up to 64 bytes.
 */
#include "turns/TurnFieldReaders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace voicedock {
namespace {

using nlohmann::json;

struct ReaderCase {
    std::string name;
    std::optional<json> value;  // nullopt: the member is missing
    std::optional<std::string> expected;
};

std::string caseName(const ::testing::TestParamInfo<ReaderCase>& info) {
    return info.param.name;
}

// Copies the view into a string so it compares directly with the expected
// std::optional<std::string>.
std::optional<std::string> owned(std::optional<std::string_view> view) {
    return view ? std::optional<std::string>(*view) : std::nullopt;
}

class IdentifierReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(IdentifierReader, Reads) {
    const auto& value = GetParam().value;
    // A missing member is passed as a null pointer; otherwise the pointer goes to the case's
    // stored value.
    EXPECT_EQ(owned(turn_fields::identifier(value ? &*value : nullptr)), GetParam().expected);
}

// Cycles through the 94 printable bytes from 0x21 to 0x7E. For example, i = 0 gives '!', i = 93
// gives '~', and i = 94 wraps to '!', so 128 bytes cover every one of them.
std::string printableRun(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text.push_back(static_cast<char>(0x21 + i % (0x7F - 0x21)));
    }
    return text;
}

// 128 bytes is accepted and 129 refused. Space, tab, DEL and non-ASCII bytes all make the
// identifier unusable.
INSTANTIATE_TEST_SUITE_P(Cases,
                         IdentifierReader,
                         ::testing::Values(ReaderCase{"plain", json("item_Cv3kQ"), "item_Cv3kQ"},
                                           ReaderCase{"allPrintableAt128Bytes",
                                                      json(printableRun(128)), printableRun(128)},
                                           ReaderCase{"oneByte", json("~"), "~"},
                                           ReaderCase{"tooLong", json(printableRun(129)),
                                                      std::nullopt},
                                           ReaderCase{"empty", json(""), std::nullopt},
                                           ReaderCase{"space", json("item 1"), std::nullopt},
                                           ReaderCase{"tab", json("item\t1"), std::nullopt},
                                           ReaderCase{"delete", json("item\x7F"), std::nullopt},
                                           ReaderCase{"nonASCII", json("it\u00E9m"), std::nullopt},
                                           ReaderCase{"number", json(42), std::nullopt},
                                           ReaderCase{"null", json(nullptr), std::nullopt},
                                           ReaderCase{"array", json::array({"item"}), std::nullopt},
                                           ReaderCase{"missing", std::nullopt, std::nullopt}),
                         caseName);

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

class TranscriptReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(TranscriptReader, Reads) {
    const auto& value = GetParam().value;
    EXPECT_EQ(owned(turn_fields::transcript(value ? &*value : nullptr)), GetParam().expected);
}

// The limit counts bytes, not characters. Blanks of every kind count as blank. A slash, full-width
// solidus, division slash or fraction slash leading after blanks and opening marks is refused, but
// one after a closing mark or a guillemet is kept, and a slash with a combining mark is another
// character. U+2028 is allowed inside, while tab, line feed, NEL and format characters are refused
// anywhere.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    TranscriptReader,
    ::testing::Values(
        ReaderCase{"plain", json("Book a table for two."), "Book a table for two."},
        ReaderCase{"surroundingBlanksKept", json("  hello there \n"), "  hello there \n"},
        ReaderCase{"exactly4096Bytes", json(std::string(4096, 'a')), std::string(4096, 'a')},
        ReaderCase{"twoByteCharactersAt4096Bytes", json(repeated("\u00E9", 2048)),
                   repeated("\u00E9", 2048)},
        ReaderCase{"over4096Bytes", json(std::string(4097, 'a')), std::nullopt},
        ReaderCase{"twoByteCharactersOver4096Bytes", json(repeated("\u00E9", 2048) + "!"),
                   std::nullopt},
        ReaderCase{"empty", json(""), std::nullopt},
        ReaderCase{"spacesOnly", json("    "), std::nullopt},
        ReaderCase{"blankOfEveryKind", json("\t\r\n\u0085\u00A0\u3000\u2029"), std::nullopt},
        ReaderCase{"slash", json("/help"), std::nullopt},
        ReaderCase{"slashAfterBlanks", json(" \u3000/help"), std::nullopt},
        ReaderCase{"slashAfterOpeningMarks", json("\"([{`'/help"), std::nullopt},
        ReaderCase{"slashAfterOpeningMarksAndSpaces", json("( \"/help\")"), std::nullopt},
        ReaderCase{"fullWidthSolidus", json("\uFF0Fhelp"), std::nullopt},
        ReaderCase{"divisionSlash", json("\u2215help"), std::nullopt},
        ReaderCase{"fractionSlash", json("\u2044help"), std::nullopt},
        ReaderCase{"loneSlash", json("/"), std::nullopt},
        ReaderCase{"slashInside", json("either/or"), "either/or"},
        ReaderCase{"slashAfterClosingMark", json(")/help"), ")/help"},
        ReaderCase{"slashAfterGuillemet", json("\u00AB/help"), "\u00AB/help"},
        ReaderCase{"slashWithCombiningMarkIsAnotherCharacter", json("/\u0301x"), "/\u0301x"},
        ReaderCase{"openingMarksOnly", json("\"\""), "\"\""},
        ReaderCase{"tabInside", json("hello\tthere"), std::nullopt},
        ReaderCase{"lineFeedInside", json("hello\nthere"), std::nullopt},
        ReaderCase{"nextLineInside", json("hello\u0085there"), std::nullopt},
        ReaderCase{"zeroWidthSpaceInside", json("hel\u200Blo"), std::nullopt},
        ReaderCase{"softHyphenInside", json("hel\u00ADlo"), std::nullopt},
        ReaderCase{"formatCharacterAtTheEdge", json("\u200Bhello"), std::nullopt},
        ReaderCase{"zeroWidthJoinerInEmoji", json("\U0001F468\u200D\U0001F469"), std::nullopt},
        ReaderCase{"lineSeparatorInsideIsNotAControl", json("hello\u2028there"),
                   "hello\u2028there"},
        ReaderCase{"combiningMarksAndEmoji", json("Cafe\u0301 \U0001F44D\U0001F3FD"),
                   "Cafe\u0301 \U0001F44D\U0001F3FD"},
        ReaderCase{"number", json(7), std::nullopt},
        ReaderCase{"null", json(nullptr), std::nullopt},
        ReaderCase{"missing", std::nullopt, std::nullopt}),
    caseName);

TEST(TranscriptReaderTest, IllFormedUTF8IsNotText) {
    // The string ends with a lead byte that has no continuation byte, so it is not valid UTF-8.
    const json value = std::string("caf\xC3");
    EXPECT_FALSE(turn_fields::transcript(&value));
}

// The defaults make a qualifying call. Arguments are taken as json so a case can pass either the
// usual string or an object.
json call(const char* callID = "call_9",
          const char* name = "ask_called_de",
          const char* status = "completed",
          json arguments = "{}") {
    return {{"type", "function_call"},
            {"name", name},
            {"status", status},
            {"arguments", std::move(arguments)},
            {"call_id", callID}};
}

// A message item that the call reader skips over; a message alone gives no call.
json message() {
    return {{"type", "message"},
            {"role", "assistant"},
            {"status", "completed"},
            {"content", json::array({{{"type", "output_audio"}, {"transcript", "One moment."}}})}};
}

class FunctionCallReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(FunctionCallReader, Reads) {
    // Dereferences the value unchecked, so every case here must supply the output array.
    EXPECT_EQ(owned(turn_fields::functionCall(*GetParam().value)), GetParam().expected);
}

// Takes the item by value and erases the member, giving a copy of the call that lacks that member.
json withoutMember(json item, const char* name) {
    item.erase(name);
    return item;
}

// The arguments must be a string that parses to an empty object, blanks allowed, and be at most 64
// bytes: "{" plus 62 spaces plus "}" is 64 bytes and passes, while one more space fails. A second
// call of any name refuses the whole output, and the name match is case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    FunctionCallReader,
    ::testing::Values(
        ReaderCase{"one", json::array({call()}), "call_9"},
        ReaderCase{"amongMessages", json::array({message(), call(), message()}), "call_9"},
        ReaderCase{"argumentsWithBlanks",
                   json::array({call("c", "ask_called_de", "completed", " {\n\t } ")}), "c"},
        ReaderCase{"argumentsAt64Bytes",
                   json::array(
                       {call("c", "ask_called_de", "completed", "{" + std::string(62, ' ') + "}")}),
                   "c"},
        ReaderCase{"argumentsOver64Bytes",
                   json::array(
                       {call("c", "ask_called_de", "completed", "{" + std::string(63, ' ') + "}")}),
                   std::nullopt},
        ReaderCase{"twoTurnCalls", json::array({call("a"), call("b")}), std::nullopt},
        ReaderCase{"turnCallAndAnother", json::array({call("a"), call("b", "lookup")}),
                   std::nullopt},
        ReaderCase{"otherName", json::array({call("a", "lookup")}), std::nullopt},
        ReaderCase{"nameInOtherCase", json::array({call("a", "Ask_called_de")}), std::nullopt},
        ReaderCase{"inProgress", json::array({call("a", "ask_called_de", "in_progress")}),
                   std::nullopt},
        ReaderCase{"noStatus", json::array({withoutMember(call(), "status")}), std::nullopt},
        ReaderCase{"argumentWithMember",
                   json::array({call("a", "ask_called_de", "completed", R"({"text":"hi"})")}),
                   std::nullopt},
        ReaderCase{"emptyArray", json::array({call("a", "ask_called_de", "completed", "[]")}),
                   std::nullopt},
        ReaderCase{"bareNull", json::array({call("a", "ask_called_de", "completed", "null")}),
                   std::nullopt},
        ReaderCase{"trailingText", json::array({call("a", "ask_called_de", "completed", "{} x")}),
                   std::nullopt},
        ReaderCase{"argumentsAsObject",
                   json::array({call("a", "ask_called_de", "completed", json::object())}),
                   std::nullopt},
        ReaderCase{"noArguments", json::array({withoutMember(call(), "arguments")}), std::nullopt},
        ReaderCase{"badCallID", json::array({call("call 9")}), std::nullopt},
        ReaderCase{"noCallID", json::array({withoutMember(call(), "call_id")}), std::nullopt},
        ReaderCase{"messagesOnly", json::array({message()}), std::nullopt},
        ReaderCase{"nothing", json::array(), std::nullopt}),
    caseName);

}  // namespace
}  // namespace voicedock
