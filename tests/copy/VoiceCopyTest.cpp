/*
 * Tests VoiceCopy, which picks one of its supported languages from a given locale or, without one,
 * from a preference list, and looks up each interface text by key in that language's Voice.strings
 * table inside a resource bundle. A text falls back from the language's table to the English table
 * and then to the key's raw name, and a table that fails to parse supplies nothing. FixtureBundle
 * builds a temporary bundle of per-language .lproj directories for the resource tests. Keys also
 * convert to and from raw names, and copies compare equal when language and resources match.
 */
#include "copy/VoiceCopy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace voicedock {
namespace {

using Key = VoiceCopy::Key;
namespace fs = std::filesystem;

TEST(VoiceCopyKeyTest, RawValuesAreTheKeyNamesInOrder) {
    // Raw names must match the key names in allKeys order, and keyFrom must invert rawValue for
    // each key.
    const std::vector<std::string> expected{"title",
                                            "agent",
                                            "you",
                                            "ready",
                                            "connecting",
                                            "muted",
                                            "listening",
                                            "thinking",
                                            "speaking",
                                            "reconnecting",
                                            "microphoneUnavailable",
                                            "disconnected",
                                            "ended",
                                            "captions",
                                            "captionsEmpty",
                                            "captionsLatest",
                                            "mute",
                                            "unmute",
                                            "retry",
                                            "close",
                                            "end",
                                            "microphone",
                                            "systemDefaultMicrophone",
                                            "microphoneSelectionFailed"};
    std::vector<std::string> raw;
    for (const Key key : VoiceCopy::allKeys) {
        raw.emplace_back(VoiceCopy::rawValue(key));
        EXPECT_EQ(VoiceCopy::keyFrom(VoiceCopy::rawValue(key)), key);
    }
    EXPECT_EQ(raw, expected);
    EXPECT_EQ(VoiceCopy::rawValue(Key::microphoneSelectionFailed), "microphoneSelectionFailed");
}

TEST(VoiceCopyKeyTest, UnknownRawValuesGiveNoKey) {
    // Matching is exact: a case change, a trailing space or an underscore variant gives no key.
    for (const char* raw : {"", "Title", "title ", "captions_empty", "Voice"}) {
        EXPECT_FALSE(VoiceCopy::keyFrom(raw)) << raw;
    }
}

struct ResolutionCase {
    std::string name;
    std::optional<std::string> locale;
    std::vector<std::string> preferred;
    std::string language;
};

class VoiceCopyResolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(VoiceCopyResolution, Resolves) {
    const auto& c = GetParam();
    // Turns the stored string into a string_view optional pointing into the case, which outlives
    // the checks.
    const std::optional<std::string_view> locale =
        c.locale ? std::optional<std::string_view>(*c.locale) : std::nullopt;
    // The static resolver and the constructor, given an empty bundle path, must agree.
    EXPECT_EQ(VoiceCopy::resolveLanguage(locale, c.preferred), c.language);
    EXPECT_EQ(VoiceCopy(locale, ResourceBundle(""), c.preferred).language(), c.language);
}

// Only the leading language piece counts: it is trimmed, non-ASCII blanks included, lower-cased
// and matched whole, so "dex" and "frx" do not match de or fr. A given locale that resolves to
// nothing, even an empty one, gives English without consulting preferences; without a locale the
// first supported preference wins.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    VoiceCopyResolution,
    ::testing::Values(
        ResolutionCase{"brazilianPortugueseWrittenLoosely", " PT_br \n", {}, "pt"},
        ResolutionCase{"chineseWithScriptAndRegion", "zh-Hans-CN", {}, "zh"},
        ResolutionCase{"upperCaseEnglish", "EN", {"de"}, "en"},
        ResolutionCase{"unsupportedLocaleIgnoresPreferences", "sv", {"fr", "de"}, "en"},
        ResolutionCase{"firstSupportedPreference", std::nullopt, {"sv-SE", "fr-FR", "de"}, "fr"},
        ResolutionCase{"noPreferences", std::nullopt, {}, "en"},
        ResolutionCase{"noSupportedPreference", std::nullopt, {"sv", "da-DK"}, "en"},
        ResolutionCase{"emptyLocale", "", {"fr"}, "en"},
        ResolutionCase{"separatorOnly", "-", {"fr"}, "en"},
        ResolutionCase{"leadingSeparatorsDropped", "__de-DE", {}, "de"},
        ResolutionCase{"unicodeBlanksTrimmed", "\u00A0ja_JP\u3000", {}, "ja"},
        ResolutionCase{"formerHebrewCode", "iw", {}, "en"},
        ResolutionCase{"hebrew", "he-IL", {}, "he"},
        ResolutionCase{"aLongerPieceIsNoPrefixMatch", "dex", {}, "en"},
        ResolutionCase{"aLongerPreferenceIsSkipped", std::nullopt, {"frx-FR", "de"}, "de"},
        ResolutionCase{"canadianFrench", "fr_CA", {}, "fr"}),
    [](const auto& param) { return param.param.name; });

TEST(VoiceCopyTest, ArabicAndHebrewAreRightToLeft) {
    // Each supported language must resolve to itself; only ar and he are right-to-left.
    for (const std::string_view language : VoiceCopy::languages) {
        const VoiceCopy copy(language, ResourceBundle(""));
        EXPECT_EQ(copy.language(), language);
        EXPECT_EQ(copy.isRightToLeft(), language == "ar" || language == "he") << language;
    }
}

// A resource directory made up for one test, removed afterwards.
class FixtureBundle {
  public:
    FixtureBundle() {
        std::string pattern = (fs::temp_directory_path() / "voicedock-copy-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the new directory's
        // path.
        if (!mkdtemp(pattern.data())) {
            ADD_FAILURE() << "cannot make a temporary directory";
        }
        directory_ = pattern;
    }
    ~FixtureBundle() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code error;
        fs::remove_all(directory_, error);
    }

    void write(const std::string& relativePath, const std::string& contents) {
        const fs::path path = directory_ / relativePath;
        // Parent directories are made first, so a path such as de.lproj/Voice.strings needs no
        // setup; binary mode writes the bytes unchanged.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }

    ResourceBundle bundle() const { return ResourceBundle(directory_); }

  private:
    fs::path directory_;
};

TEST(VoiceCopyTest, EachTextFallsBackToEnglishThenToItsKey) {
    FixtureBundle fixture;
    fixture.write("en.lproj/Voice.strings",
                  "\"title\" = \"Voice call\";\n\"agent\" = \"Agent\";\n\"mute\" = \"Mute\";\n");
    fixture.write("de.lproj/Voice.strings",
                  "\"title\" = \"Sprachanruf\";\n\"mute\" = \"Mikro aus\";\n");

    // German has title and mute, English adds agent: agent falls back to English, and
    // captionsEmpty, in neither table, yields its key.
    const VoiceCopy german("de", fixture.bundle());
    EXPECT_TRUE(german.catalogue());
    EXPECT_EQ(german.text(Key::title), "Sprachanruf");
    EXPECT_EQ(german.text(Key::mute), "Mikro aus");
    EXPECT_EQ(german.text(Key::agent), "Agent");
    EXPECT_EQ(german.text(Key::captionsEmpty), "captionsEmpty");

    // No French resources at all: English, then the keys.
    const VoiceCopy french("fr-FR", fixture.bundle());
    EXPECT_EQ(french.language(), "fr");
    EXPECT_FALSE(french.catalogue());
    EXPECT_EQ(french.text(Key::title), "Voice call");
    EXPECT_EQ(french.text(Key::unmute), "unmute");

    const VoiceCopy english("en", fixture.bundle());
    // For English the catalogue and the English fallback are the same table.
    EXPECT_EQ(english.catalogue(), english.english());
    EXPECT_EQ(english.text(Key::agent), "Agent");
    EXPECT_EQ(english.text(Key::end), "end");
}

TEST(VoiceCopyTest, WithoutEnglishResourcesMissingTextsAreKeys) {
    FixtureBundle fixture;
    fixture.write("de.lproj/Voice.strings", "\"title\" = \"Sprachanruf\";\n");

    // With no en.lproj, english() is empty and every text German lacks is its raw key.
    const VoiceCopy german("de", fixture.bundle());
    EXPECT_FALSE(german.english());
    EXPECT_EQ(german.text(Key::title), "Sprachanruf");
    EXPECT_EQ(german.text(Key::captionsEmpty), "captionsEmpty");

    const VoiceCopy english("en", fixture.bundle());
    EXPECT_FALSE(english.catalogue());
    for (const Key key : VoiceCopy::allKeys) {
        EXPECT_EQ(english.text(key), VoiceCopy::rawValue(key));
    }
}

TEST(VoiceCopyTest, UnreadableTableCountsAsMissing) {
    FixtureBundle fixture;
    fixture.write("en.lproj/Voice.strings", "\"title\" = \"Voice call\";\n");
    // This table lacks a semicolon and a value, so it does not parse; catalogue() is still true
    // below, yet title comes from English.
    fixture.write("de.lproj/Voice.strings", "\"title\" = \"Sprachanruf\"\n\"mute\" = ");
    fixture.write("fr.lproj/Other.strings", "\"title\" = \"Autre\";\n");

    const VoiceCopy german("de", fixture.bundle());
    EXPECT_TRUE(german.catalogue());
    EXPECT_EQ(german.text(Key::title), "Voice call");
    // A table of another name is not the "Voice" table.
    EXPECT_EQ(VoiceCopy("fr", fixture.bundle()).text(Key::title), "Voice call");
}

TEST(VoiceCopyTest, CatalogueIsAbsentWithoutALanguageDirectory) {
    FixtureBundle fixture;
    fixture.write("en.lproj/Voice.strings", "\"title\" = \"Voice call\";\n");
    fixture.write("es.lproj", "not a directory");
    fixture.write("secret.lproj/Voice.strings", "\"title\" = \"elsewhere\";\n");

    // A catalogue needs a real <language>.lproj directory: a plain file of that name, a name with
    // a path component, an empty name and a missing bundle all give none.
    EXPECT_TRUE(VoiceCopy::catalogue("en", fixture.bundle()));
    EXPECT_FALSE(VoiceCopy::catalogue("de", fixture.bundle()));
    EXPECT_FALSE(VoiceCopy::catalogue("es", fixture.bundle()));
    EXPECT_FALSE(VoiceCopy::catalogue("../secret", fixture.bundle()));
    EXPECT_FALSE(VoiceCopy::catalogue("", fixture.bundle()));
    EXPECT_FALSE(VoiceCopy::catalogue("en", ResourceBundle("/nonexistent/voicedock")));
}

TEST(VoiceCopyTest, CopiesCompareByLanguageAndResources) {
    FixtureBundle fixture;
    fixture.write("en.lproj/Voice.strings", "\"title\" = \"Voice call\";\n");
    fixture.write("de.lproj/Voice.strings", "\"title\" = \"Sprachanruf\";\n");
    // de-AT and de_DE both resolve to de with the same bundle, so the copies compare equal.
    EXPECT_EQ(VoiceCopy("de-AT", fixture.bundle()), VoiceCopy("de_DE", fixture.bundle()));
    EXPECT_NE(VoiceCopy("de", fixture.bundle()), VoiceCopy("en", fixture.bundle()));
}

TEST(VoiceCopyTest, WithoutALocaleTheEnvironmentDecides) {
    // The only test that reads the process environment; it restores what it changes.
    const char* saved = std::getenv("LANGUAGE");
    const std::optional<std::string> previous =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    // sv is unsupported and ko is supported, so the first supported LANGUAGE entry decides; the
    // copy is made before the variable is restored and checked afterwards.
    setenv("LANGUAGE", "sv_SE:ko_KR", 1);
    const VoiceCopy copy(std::nullopt, ResourceBundle(""));
    if (previous) {
        setenv("LANGUAGE", previous->c_str(), 1);
    } else {
        unsetenv("LANGUAGE");
    }
    EXPECT_EQ(copy.language(), "ko");
}

}  // namespace
}  // namespace voicedock
