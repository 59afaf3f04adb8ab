/*
 * Checks the value types of a turn exchange: the Uuid parser and generator, the JSON encoding of
 * an outgoing CanonicalTurnRequest, the decoding of an incoming CanonicalTurnResult and the
 * equality of CanonicalTurn::Output. The Uuid tests pin the one textual form that is accepted, and
 * both request encoding and result decoding carry request_id in that form. So kID, parsed once,
 * serves as the expected identifier in every later case. Result decoding is driven by a table:
 * each ResultCase pairs raw JSON with the record fromJSON must return, or with nullopt where it
 * must refuse, and the case's name becomes the test's name.
 */
#include "turns/CanonicalTurn.h"
#include "turns/CanonicalTurnRequest.h"
#include "turns/CanonicalTurnResult.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace voicedock {
namespace {

using State = CanonicalTurnResult::State;

// Dereferenced without a check, so this text must stay in the accepted hyphenated form. It is
// upper case, matching what toString writes, so it also serves as the expected output wherever an
// identifier is encoded.
const Uuid kID = *Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");

TEST(UuidTest, ReadsEitherCaseAndWritesUpperCase) {
    // Parsing ignores letter case, but toString writes upper case, so a round trip through parse
    // and toString normalises the letters to upper case.
    const auto lower = Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3");
    ASSERT_TRUE(lower);
    EXPECT_EQ(*lower, kID);
    EXPECT_EQ(lower->toString(), "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");
}

TEST(UuidTest, RefusesEverythingButTheHyphenatedForm) {
    // Each text departs from the 8-4-4-4-12 hyphenated form in one way: it is empty, has no
    // hyphens, is one digit short, is one digit long, is wrapped in braces, has an underscore for
    // a hyphen, has a letter that is not hex, or has a leading space in place of a digit. Every
    // one must yield an empty optional.
    for (const char* text :
         {"", "0A1B2C3D4E5F4A6B8C7D8E9FA0B1C2D3", "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D",
          "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D34", "{0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D}",
          "0A1B2C3D-4E5F-4A6B-8C7D_8E9FA0B1C2D3", "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2DG",
          " 0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D"}) {
        // Streaming the text into the failure message names the input that was wrongly accepted.
        EXPECT_FALSE(Uuid::parse(text)) << text;
    }
}

TEST(UuidTest, RandomIdentifiersAreVersionFourAndDistinct) {
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_NE(a, b);
    // The pattern requires upper-case hex, the version nibble 4 at the start of the third group,
    // and a variant nibble of 8, 9, A or B at the start of the fourth. Two draws that differ are
    // only a sanity check, not a proof of randomness.
    EXPECT_TRUE(std::regex_match(
        a.toString(),
        std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
}

TEST(CanonicalTurnRequestTest, EncodesCompactMembersInOrderOnOneLine) {
    // The text holds a newline, double quotes, a slash and a non-ASCII letter. The expected output
    // escapes only the newline and the quotes, leaves the slash and the letter as raw UTF-8, and
    // writes the members in the order type, text, request_id with no spaces, so a request never
    // spans lines.
    const CanonicalTurnRequest request{kID, "line one\nline \"two\" / é"};
    EXPECT_EQ(
        request.toJSON(),
        R"({"type":"dm_turn","text":"line one\nline \"two\" / é","request_id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"})");
}

TEST(CanonicalTurnRequestTest, TextThatIsNotUTF8CannotBeEncoded) {
    // The lead byte C3 needs a continuation byte in the range 80 to BF, and 28 is not one. toJSON
    // must therefore report failure with an empty result instead of writing invalid UTF-8.
    EXPECT_FALSE((CanonicalTurnRequest{kID, "bad \xC3\x28 bytes"}.toJSON()));
}

// The name becomes the gtest parameter name, so it must be unique and usable as an identifier.
// expected is nullopt in the cases where fromJSON must refuse the input.
struct ResultCase {
    const char* name;
    const char* json;
    std::optional<CanonicalTurnResult> expected;
};

class CanonicalTurnResultDecoding : public ::testing::TestWithParam<ResultCase> {};

TEST_P(CanonicalTurnResultDecoding, Decodes) {
    // nlohmann's parse throws on malformed text, so every case's JSON must itself be well formed;
    // only its shape and member values are under test.
    const auto json = nlohmann::json::parse(GetParam().json);
    EXPECT_EQ(CanonicalTurnResult::fromJSON(json), GetParam().expected);
}

// The accepting cases show that the case of request_id does not matter, that a null or absent text
// decodes to nullopt, that unknown members are ignored, and that type is kept as read rather than
// checked. The refusing cases show that state must be one of the lower-case names, that type,
// request_id and state must be present with the right JSON types, that text must be a string if
// present, and that a non-object is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    CanonicalTurnResultDecoding,
    ::testing::Values(
        ResultCase{
            "completed",
            R"({"type":"dm_turn_result","request_id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","state":"completed","text":"hi"})",
            CanonicalTurnResult{"dm_turn_result", kID, State::completed, "hi"}},
        ResultCase{
            "lowerCaseID",
            R"({"type":"dm_turn_result","request_id":"0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3","state":"sent"})",
            CanonicalTurnResult{"dm_turn_result", kID, State::sent, std::nullopt}},
        ResultCase{
            "nullText",
            R"({"type":"dm_turn_result","request_id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","state":"failed","text":null})",
            CanonicalTurnResult{"dm_turn_result", kID, State::failed, std::nullopt}},
        ResultCase{
            "extraMemberIgnored",
            R"({"agent":"x","type":"dm_turn_result","request_id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","state":"pending"})",
            CanonicalTurnResult{"dm_turn_result", kID, State::pending, std::nullopt}},
        ResultCase{
            "otherTypeStillDecodes",
            R"({"type":"dm_turn","request_id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","state":"sent"})",
            CanonicalTurnResult{"dm_turn", kID, State::sent, std::nullopt}},
        ResultCase{
            "capitalisedState",
            R"({"type":"dm_turn_result","request_id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","state":"Completed"})",
            std::nullopt},
        ResultCase{
            "unknownState",
            R"({"type":"dm_turn_result","request_id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","state":"done"})",
            std::nullopt},
        ResultCase{
            "numericText",
            R"({"type":"dm_turn_result","request_id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","state":"completed","text":5})",
            std::nullopt},
        ResultCase{"missingType",
                   R"({"request_id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","state":"sent"})",
                   std::nullopt},
        ResultCase{
            "numericType",
            R"({"type":1,"request_id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","state":"sent"})",
            std::nullopt},
        ResultCase{"missingID", R"({"type":"dm_turn_result","state":"sent"})", std::nullopt},
        ResultCase{"badID", R"({"type":"dm_turn_result","request_id":"not-a-uuid","state":"sent"})",
                   std::nullopt},
        ResultCase{
            "nullState",
            R"({"type":"dm_turn_result","request_id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","state":null})",
            std::nullopt},
        ResultCase{"array", R"([1,2])", std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

// Equality covers all three members: a change only in the optional text, or only in the first
// string, makes two outputs unequal.
TEST(CanonicalTurnOutputTest, ComparesAllFields) {
    const CanonicalTurn::Output a{"call_1", State::completed, "hi"};
    EXPECT_EQ(a, (CanonicalTurn::Output{"call_1", State::completed, "hi"}));
    EXPECT_NE(a, (CanonicalTurn::Output{"call_1", State::completed, std::nullopt}));
    EXPECT_NE(a, (CanonicalTurn::Output{"call_2", State::completed, "hi"}));
}

}  // namespace
}  // namespace voicedock
