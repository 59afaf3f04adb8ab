/*
 * Checks Launch::decode, which turns one JSON launch line into a VoiceGrant and a DockRect or
 * refuses it. It also checks the DockRect::valid rule and decodeStrictBase64. A parameterised
 * table makes one change each to validLaunchJSON, grouped as grant decoding, grant rule, dock
 * decoding and dock rule, and expects acceptance or refusal. Separate tests check every decoded
 * member, when canonical turns are on, text that is not one JSON object, and the exact line length
 * limit.
 */
#include "LaunchFixtures.h"
#include "base/StrictBase64.h"
#include "host/Launch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace voicedock {
namespace {

using nlohmann::json;
using testing::validLaunchJSON;

// name becomes the test name suffix, so it must be unique and usable in a test name. change edits
// the valid fixture in place.
struct LaunchCase {
    const char* name;
    std::function<void(json&)> change;
    bool accepted;
};

class LaunchDecoding : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchDecoding, AcceptsOrRefuses) {
    json line = validLaunchJSON();
    GetParam().change(line);
    // Only whether decoding succeeds is compared, not the decoded values.
    EXPECT_EQ(Launch::decode(line.dump()).has_value(), GetParam().accepted);
}

// operator[] on a non-const json adds the key when it is missing, so set and setDock both add and
// replace.
void set(json& line, const char* key, json value) {
    line[key] = std::move(value);
}
void setDock(json& line, const char* key, json value) {
    line["dock"][key] = std::move(value);
}

// The longest accepted session id; one more character is refused in session129.
const std::string k128(128, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases,
    LaunchDecoding,
    ::testing::Values(
        LaunchCase{"valid", [](json&) {}, true},
        // grant decoding
        LaunchCase{"missingBaseURL", [](json& l) { l.erase("base_url"); }, false},
        LaunchCase{"nullSession", [](json& l) { set(l, "voice_session_id", nullptr); }, false},
        LaunchCase{"numericToken", [](json& l) { set(l, "app_access_token", 7); }, false},
        LaunchCase{"numericAgentName", [](json& l) { set(l, "agent_name", 7); }, false},
        LaunchCase{"nullOptionals",
                   [](json& l) {
                       // Null in any of these optional members counts the same as absent. A null
                       // required member, as in nullSession, is refused.
                       for (const char* key : {"ca_pem", "portrait_jpeg", "agent_name", "preferred_language",
                                               "locale", "brand", "appearance", "canonical_dm_turns"}) {
                           set(l, key, nullptr);
                       }
                   },
                   true},
        LaunchCase{"turnsAsNumber", [](json& l) { set(l, "canonical_dm_turns", 1); }, false},
        LaunchCase{"turnsAsText", [](json& l) { set(l, "canonical_dm_turns", "true"); }, false},
        LaunchCase{"unknownMembersIgnored", [](json& l) { set(l, "extra", json::array({1, 2})); }, true},
        LaunchCase{"portraitBase64", [](json& l) { set(l, "portrait_jpeg", "/9j/4AAQ"); }, true},
        LaunchCase{"portraitWithLineBreak", [](json& l) { set(l, "portrait_jpeg", "/9j/\n4A="); }, false},
        LaunchCase{"portraitUnpadded", [](json& l) { set(l, "portrait_jpeg", "/9j/4A"); }, false},
        LaunchCase{"portraitURLSafe", [](json& l) { set(l, "portrait_jpeg", "_9j-4AAQ"); }, false},
        LaunchCase{"unparsableURL", [](json& l) { set(l, "base_url", "https://exa mple.com"); }, false},
        // grant rule
        LaunchCase{"httpScheme", [](json& l) { set(l, "base_url", "http://voice.example.test"); }, false},
        LaunchCase{"upperCaseScheme", [](json& l) { set(l, "base_url", "HTTPS://voice.example.test"); }, false},
        LaunchCase{"noHost", [](json& l) { set(l, "base_url", "https:///path"); }, false},
        LaunchCase{"relativeURL", [](json& l) { set(l, "base_url", "voice.example.test"); }, false},
        LaunchCase{"userName", [](json& l) { set(l, "base_url", "https://me@voice.example.test"); }, false},
        LaunchCase{"password", [](json& l) { set(l, "base_url", "https://:pw@voice.example.test"); }, false},
        LaunchCase{"query", [](json& l) { set(l, "base_url", "https://voice.example.test/?a=1"); }, false},
        LaunchCase{"emptyQuery", [](json& l) { set(l, "base_url", "https://voice.example.test/?"); }, false},
        LaunchCase{"fragment", [](json& l) { set(l, "base_url", "https://voice.example.test/#f"); }, false},
        LaunchCase{"portAndPath", [](json& l) { set(l, "base_url", "https://127.0.0.1:9/a/b/"); }, true},
        LaunchCase{"ipv6Host", [](json& l) { set(l, "base_url", "https://[::1]:8443"); }, true},
        LaunchCase{"session128", [](json& l) { set(l, "voice_session_id", k128); }, true},
        LaunchCase{"session129", [](json& l) { set(l, "voice_session_id", k128 + "b"); }, false},
        LaunchCase{"sessionEmpty", [](json& l) { set(l, "voice_session_id", ""); }, false},
        LaunchCase{"sessionFullStop", [](json& l) { set(l, "voice_session_id", "a.b"); }, false},
        LaunchCase{"sessionNonASCII", [](json& l) { set(l, "voice_session_id", "caf\u00e9"); }, false},
        LaunchCase{"token16384", [](json& l) { set(l, "app_access_token", std::string(16384, 't')); }, true},
        LaunchCase{"token16385", [](json& l) { set(l, "app_access_token", std::string(16385, 't')); }, false},
        LaunchCase{"tokenEmpty", [](json& l) { set(l, "app_access_token", ""); }, false},
        LaunchCase{"tokenLineFeed", [](json& l) { set(l, "app_access_token", "a\nb"); }, false},
        LaunchCase{"tokenCarriageReturn", [](json& l) { set(l, "app_access_token", "a\rb"); }, false},
        LaunchCase{"tokenNextLine", [](json& l) { set(l, "app_access_token", "a\u0085b"); }, false},
        LaunchCase{"tokenLineSeparator", [](json& l) { set(l, "app_access_token", "a\u2028b"); }, false},
        LaunchCase{"tokenParagraphSeparator", [](json& l) { set(l, "app_access_token", "a\u2029b"); }, false},
        LaunchCase{"tokenTab", [](json& l) { set(l, "app_access_token", "a\tb"); }, true},
        // dock decoding
        LaunchCase{"missingDock", [](json& l) { l.erase("dock"); }, false},
        LaunchCase{"dockNotObject", [](json& l) { set(l, "dock", json::array()); }, false},
        LaunchCase{"dockWithoutBlocked", [](json& l) { l["dock"].erase("blocked"); }, false},
        LaunchCase{"blockedAsNumber", [](json& l) { setDock(l, "blocked", 0); }, false},
        LaunchCase{"widthAsText", [](json& l) { setDock(l, "width", "360"); }, false},
        LaunchCase{"nullHeight", [](json& l) { setDock(l, "height", nullptr); }, false},
        LaunchCase{"chrome",
                   [](json& l) {
                       // chrome is optional, but if present it must be an object whose radii hold
                       // numbers only.
                       setDock(l, "chrome", {{"canvas", "rgb(1,2,3)"}, {"ink", "x"}, {"radii", {12, 12.5}}});
                   },
                   true},
        LaunchCase{"chromeWithoutRadii",
                   [](json& l) { setDock(l, "chrome", {{"canvas", "rgb(1,2,3)"}, {"ink", "x"}}); }, false},
        LaunchCase{"chromeWithTextRadius",
                   [](json& l) { setDock(l, "chrome", {{"canvas", "a"}, {"ink", "b"}, {"radii", {"1"}}}); },
                   false},
        LaunchCase{"chromeNotObject", [](json& l) { setDock(l, "chrome", "rgb(1,2,3)"); }, false},
        // dock rule
        LaunchCase{"overhangOneUnit",
                   [](json& l) {
                       // With viewportWidth 1200, left 841 + width 360 = 1201 overhangs by exactly
                       // one unit and is accepted. At 841.5 the overhang is 1.5 and the dock is
                       // refused.
                       setDock(l, "left", 841);
                       setDock(l, "width", 360);
                   },
                   true},
        LaunchCase{"overhangMoreThanOneUnit",
                   [](json& l) {
                       setDock(l, "left", 841.5);
                       setDock(l, "width", 360);
                   },
                   false},
        LaunchCase{"zeroWidth", [](json& l) { setDock(l, "width", 0); }, false},
        LaunchCase{"negativeTop", [](json& l) { setDock(l, "top", -0.5); }, false},
        LaunchCase{"zeroViewport", [](json& l) { setDock(l, "viewportHeight", 0); }, false},
        LaunchCase{"blockedDockIsValid", [](json& l) { setDock(l, "blocked", true); }, true}),
    [](const auto& param) { return std::string(param.param.name); });

// Every optional member is set. Note that the dock's own locale and appearance, not the top-level
// ones, fill the DockRect.
TEST(LaunchTest, DecodesEveryMember) {
    json line = validLaunchJSON();
    line["ca_pem"] = "-----BEGIN CERTIFICATE-----";
    line["portrait_jpeg"] = "/9j/4AA=";
    line["preferred_language"] = "de";
    line["locale"] = "fr_FR";
    line["brand"] = "tiravo";
    line["appearance"] = "dark";
    line["dock"]["locale"] = "ja";
    line["dock"]["appearance"] = "light";
    const auto launch = Launch::decode(line.dump());
    ASSERT_TRUE(launch);
    const VoiceGrant& grant = launch->grant;
    EXPECT_EQ(grant.baseURL.text, "https://voice.example.test:8443/front");
    EXPECT_EQ(grant.baseURL.host, "voice.example.test");
    EXPECT_EQ(grant.baseURL.port, 8443);
    EXPECT_EQ(grant.baseURL.path, "/front");
    EXPECT_EQ(grant.sessionID, "vs_123-abc");
    EXPECT_EQ(grant.accessToken, "token-value");
    EXPECT_EQ(grant.caPEM, "-----BEGIN CERTIFICATE-----");
    // The portrait is stored as the decoded bytes, not as the base64 text.
    EXPECT_EQ(grant.portraitJPEG, (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0x00}));
    EXPECT_EQ(grant.agentName, "Ada");
    EXPECT_EQ(grant.preferredLanguage, "de");
    EXPECT_EQ(grant.locale, "fr_FR");
    EXPECT_EQ(grant.brand, "tiravo");
    EXPECT_EQ(grant.appearance, "dark");
    EXPECT_TRUE(grant.usesCanonicalDMTurns());
    // chrome was not given, so it decodes to nullopt.
    EXPECT_EQ(launch->dock,
              (DockRect{10, 20.5, 360, 480, 1200, 800, std::nullopt, false, "ja", "light"}));
}

TEST(LaunchTest, CanonicalTurnsAreOnOnlyForTheLiteralTrue) {
    // Only the literal true turns canonical turns on; false, null and an absent member leave them
    // off. The decode result is dereferenced unchecked, because each of these lines is accepted.
    for (const json& value : {json(true), json(false), json(nullptr)}) {
        json line = validLaunchJSON();
        line["canonical_dm_turns"] = value;
        EXPECT_EQ(Launch::decode(line.dump())->grant.usesCanonicalDMTurns(), value == json(true));
    }
    json line = validLaunchJSON();
    line.erase("canonical_dm_turns");
    EXPECT_FALSE(Launch::decode(line.dump())->grant.usesCanonicalDMTurns());
}

// Refused: empty text, values that are not objects, an unclosed object, two objects on one line,
// and an object missing required members. Invalid UTF-8 inside an otherwise valid string is
// refused too.
TEST(LaunchTest, RefusesTextThatIsNotOneJSONObject) {
    for (const char* text :
         {"", "null", "[]", "\"text\"", "{", "{} {}", "{\"base_url\":\"https://a\"}"}) {
        EXPECT_FALSE(Launch::decode(text)) << text;
    }
    std::string invalidUTF8 = validLaunchJSON().dump();
    invalidUTF8.replace(invalidUTF8.find("Ada"), 3,
                        "A\xFF"
                        "a");
    EXPECT_FALSE(Launch::decode(invalidUTF8));
}

TEST(LaunchTest, LineLengthLimitIsExact) {
    json line = validLaunchJSON();
    const std::size_t base = line.dump().size();
    // Adding the member costs ,"padding":"" plus its content. The x characters need no escaping,
    // so the dump lands exactly on kMaxLineBytes.
    line["padding"] =
        std::string(Launch::kMaxLineBytes - base - std::string(",\"padding\":\"\"").size(), 'x');
    const std::string atLimit = line.dump();
    ASSERT_EQ(atLimit.size(), Launch::kMaxLineBytes);
    EXPECT_TRUE(Launch::decode(atLimit));
    // One more byte than the limit is refused.
    line["padding"] = line["padding"].get<std::string>() + "x";
    EXPECT_FALSE(Launch::decode(line.dump()));
}

// Sets only the six numbers the validity rule checks; the other DockRect members keep their
// default values.
DockRect rect(double left,
              double top,
              double width,
              double height,
              double viewportWidth,
              double viewportHeight) {
    DockRect dock;
    dock.left = left;
    dock.top = top;
    dock.width = width;
    dock.height = height;
    dock.viewportWidth = viewportWidth;
    dock.viewportHeight = viewportHeight;
    return dock;
}

// NaN in any number makes a dock invalid. An infinite viewport fits anything, even an infinite
// width. -0.0 counts as non-negative. Width 2 in a viewport of 1 overhangs by exactly one unit and
// is valid; 2.5, and a height of 2.0001, go past that and are not.
TEST(DockRectTest, ValidityRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        DockRect dock;
        bool valid;
    };
    const Case cases[] = {
        {rect(0, 0, 1, 1, 1, 1), true},     {rect(0, 0, 2, 2, 1, 1), true},
        {rect(0, 0, 2.5, 1, 1, 1), false},  {rect(0, 0, 1, 2.0001, 1, 1), false},
        {rect(nan, 0, 1, 1, 1, 1), false},  {rect(0, 0, nan, 1, 1, 1), false},
        {rect(0, 0, 1, 1, nan, 1), false},  {rect(0, 0, 1, 1, 1, nan), false},
        {rect(0, 0, 1, 1, inf, inf), true}, {rect(0, 0, inf, 1, inf, 1), true},
        {rect(-0.0, 0, 1, 1, 1, 1), true},  {rect(0, 0, 1, -1, 1, 1), false},
        {rect(0, 0, 1, 1, -1, 1), false},
    };
    for (const Case& c : cases) {
        // The failure message shows only left, width and viewportWidth.
        EXPECT_EQ(c.dock.valid(), c.valid)
            << c.dock.left << " " << c.dock.width << " " << c.dock.viewportWidth;
    }
}

// Only the standard alphabet with full padding is accepted, and the empty string decodes to no
// bytes. The text must be a multiple of four characters, with at most two '=' and only at the end.
// Spaces, line feeds, '-' and '_' are refused.
TEST(StrictBase64Test, DecodesOnlyCanonicalPaddedText) {
    EXPECT_EQ(decodeStrictBase64(""), std::vector<std::uint8_t>{});
    EXPECT_EQ(decodeStrictBase64("TWFu"), (std::vector<std::uint8_t>{'M', 'a', 'n'}));
    EXPECT_EQ(decodeStrictBase64("TWE="), (std::vector<std::uint8_t>{'M', 'a'}));
    EXPECT_EQ(decodeStrictBase64("TQ=="), (std::vector<std::uint8_t>{'M'}));
    EXPECT_EQ(decodeStrictBase64("+/+/"), (std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}));
    for (const char* bad :
         {"TQ", "TQ=", "TQ===", "T===", "====", "TW=u", "TW E", "TW\nu", "TW-_", "TWFu=", "=TWF"}) {
        EXPECT_FALSE(decodeStrictBase64(bad)) << bad;
    }
}

}  // namespace
}  // namespace voicedock
