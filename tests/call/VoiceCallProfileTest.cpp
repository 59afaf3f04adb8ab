/*
 * Tests VoiceCallProfile::from, which turns a grant, the user's preferred languages and the main
 * resource bundle into a call's settings: brand and microphone key, agent names, portrait, locale,
 * greeting language and appearance. bareGrant sets only the base URL, session and token, so each
 * test changes single fields against the defaults. Parameterised suites cover brand matching and
 * how locale, preferred language and user languages resolve into the panel language and the
 * greeting words.
 */
#include "call/VoiceCallProfile.h"

#include "copy/VoiceCopy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace voicedock {
namespace {

// A grant with only the fields a call needs, leaving every optional field unset.
VoiceGrant bareGrant() {
    VoiceGrant grant;
    grant.baseURL = *WebURL::parse("https://voice.test");
    grant.sessionID = "S1";
    grant.accessToken = "T0";
    return grant;
}

// The user's languages default to none, so only the grant decides the locale.
VoiceCallProfile profileOf(const VoiceGrant& grant, std::vector<std::string> preferred = {}) {
    return VoiceCallProfile::from(grant, preferred, ResourceBundle::main());
}

// One brand input and the brand the profile should end up with.
struct BrandCase {
    std::optional<std::string> brand;
    std::string expected;
};

class VoiceCallProfileBrand : public ::testing::TestWithParam<BrandCase> {};

// Only an exact, lower-case, unpadded match of the other brand is kept. Anything else, including a
// missing or empty brand, gives the default, and the microphone key embeds whichever brand
// results.
TEST_P(VoiceCallProfileBrand, OnlyTheExactOtherBrandCounts) {
    VoiceGrant grant = bareGrant();
    grant.brand = GetParam().brand;
    const VoiceCallProfile profile = profileOf(grant);
    EXPECT_EQ(profile.brand, GetParam().expected);
    EXPECT_EQ(profile.microphonePreferenceKey,
              "privateVoice." + GetParam().expected + ".preferredMicrophoneUID");
}

INSTANTIATE_TEST_SUITE_P(Brands,
                         VoiceCallProfileBrand,
                         ::testing::Values(BrandCase{std::nullopt, "orvane"},
                                           BrandCase{"tiravo", "tiravo"},
                                           BrandCase{"Tiravo", "orvane"},
                                           BrandCase{"TIRAVO", "orvane"},
                                           BrandCase{"tiravo ", "orvane"},
                                           BrandCase{"orvane", "orvane"},
                                           BrandCase{"", "orvane"}));

TEST(VoiceCallProfileTest, AgentNameIsCutToItsFirstHundredCharacters) {
    VoiceGrant grant = bareGrant();
    // Each "e" with a combining accent is one character of three bytes.
    std::string name;
    // 150 pairs make 150 characters in 450 bytes. Keeping the first 100 characters gives 300 bytes
    // and never splits a letter from its accent.
    for (int i = 0; i < 150; ++i) {
        name += "e\u0301";
    }
    grant.agentName = name;
    const VoiceCallProfile profile = profileOf(grant);
    ASSERT_TRUE(profile.namedAgent);
    EXPECT_EQ(profile.namedAgent->size(), 300u);
    EXPECT_EQ(*profile.namedAgent, name.substr(0, 300));
    // The greeting uses the named agent as it is.
    EXPECT_EQ(profile.greetingAgentName, *profile.namedAgent);

    // Surrounding spaces are kept; the name is not trimmed.
    grant.agentName = "  Mira  ";
    EXPECT_EQ(profileOf(grant).namedAgent, "  Mira  ");
}

TEST(VoiceCallProfileTest, EmptyAgentNameIsNoName) {
    VoiceGrant grant = bareGrant();
    grant.agentName = "";
    grant.locale = "ru";
    const VoiceCallProfile profile = profileOf(grant);
    // An empty name counts as no name, so the greeting falls back to a generic agent word in the
    // grant's locale.
    EXPECT_FALSE(profile.namedAgent);
    EXPECT_EQ(profile.greetingAgentName, "Агент");
}

TEST(VoiceCallProfileTest, PortraitUpTo256KiBIsKept) {
    VoiceGrant grant = bareGrant();
    // 262144 bytes, exactly 256 KiB, are kept; one byte more drops the portrait. A missing
    // portrait stays missing.
    grant.portraitJPEG = std::vector<std::uint8_t>(262144, 0xFF);
    EXPECT_EQ(profileOf(grant).portraitJPEG, grant.portraitJPEG);
    grant.portraitJPEG = std::vector<std::uint8_t>(262145, 0xFF);
    EXPECT_FALSE(profileOf(grant).portraitJPEG);
    grant.portraitJPEG.reset();
    EXPECT_FALSE(profileOf(grant).portraitJPEG);
}

// One scenario: a name for the generated test, the grant's and user's language inputs, and the
// four expected results.
struct LanguageCase {
    std::string name;
    std::optional<std::string> locale;
    std::optional<std::string> preferredLanguage;
    std::vector<std::string> userLanguages;
    std::string resolvedLocale;
    std::string panelLanguage;
    std::string greetingLanguage;
    std::string greetingAgent;
};

class VoiceCallProfileLanguages : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(VoiceCallProfileLanguages, ResolveLocaleAndGreeting) {
    const LanguageCase& c = GetParam();
    VoiceGrant grant = bareGrant();
    grant.locale = c.locale;
    grant.preferredLanguage = c.preferredLanguage;
    const VoiceCallProfile profile = profileOf(grant, c.userLanguages);
    EXPECT_EQ(profile.locale, c.resolvedLocale);
    // The panel language comes from VoiceCopy for the resolved locale, so an unsupported locale
    // shows English and "pt_BR" shows "pt".
    EXPECT_EQ(VoiceCopy(profile.locale, ResourceBundle::main(), {}).language(), c.panelLanguage);
    EXPECT_EQ(profile.greetingLanguage, c.greetingLanguage);
    EXPECT_EQ(profile.greetingAgentName, c.greetingAgent);
}

// Taken together, the cases show the order: the grant's locale comes first, then the user's first
// language, then "en". The greeting language is preferredLanguage when set, otherwise it follows
// the locale.
INSTANTIATE_TEST_SUITE_P(Cases,
                         VoiceCallProfileLanguages,
                         ::testing::Values(LanguageCase{"nothingAtAll",
                                                        std::nullopt,
                                                        std::nullopt,
                                                        {},
                                                        "en",
                                                        "en",
                                                        "English",
                                                        "Agent"},
                                           LanguageCase{"preferredLanguageNamesTheGreeting",
                                                        "fr",
                                                        "es",
                                                        {},
                                                        "fr",
                                                        "fr",
                                                        "Spanish",
                                                        "Agente"},
                                           LanguageCase{"localeNamesTheGreetingWithoutPreference",
                                                        "pt_BR",
                                                        std::nullopt,
                                                        {},
                                                        "pt_BR",
                                                        "pt",
                                                        "Portuguese",
                                                        "Agente"},
                                           // Only the first of the user's languages counts, even
                                           // when it is not supported.
                                           LanguageCase{"firstUserLanguage",
                                                        std::nullopt,
                                                        std::nullopt,
                                                        {"sv-SE", "fr-FR"},
                                                        "sv-SE",
                                                        "en",
                                                        "Swedish",
                                                        "Agent"},
                                           LanguageCase{"grantLocaleBeatsUserLanguages",
                                                        "it",
                                                        std::nullopt,
                                                        {"fr"},
                                                        "it",
                                                        "it",
                                                        "Italian",
                                                        "Agente"}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

TEST(VoiceCallProfileTest, AppearanceAndTurnsDefaults) {
    VoiceGrant grant = bareGrant();
    // Without a value in the grant, appearance is "system" and canonical DM turns are off.
    EXPECT_EQ(profileOf(grant).appearance, "system");
    EXPECT_FALSE(profileOf(grant).usesCanonicalDMTurns);
    grant.appearance = "dark";
    grant.canonicalDMTurns = true;
    EXPECT_EQ(profileOf(grant).appearance, "dark");
    EXPECT_TRUE(profileOf(grant).usesCanonicalDMTurns);
}

}  // namespace
}  // namespace voicedock
