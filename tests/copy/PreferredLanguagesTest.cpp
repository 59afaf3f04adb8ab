/*
 * Checks preferredLanguages, which reads locale variables through a lookup function and lists
 * language tags in preference order. Each case supplies a map, and the lookup returns nullopt for
 * names it lacks, so the test never reads the real process environment. Per the cases, LANGUAGE
 * entries come first, then one locale from LC_ALL, LC_MESSAGES or LANG, the first non-empty one
 * winning even when it is C. Underscores become hyphens, encodings and modifiers are dropped,
 * repeats and empty entries are skipped, and C or POSIX names add nothing.
 */
#include "copy/PreferredLanguages.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace voicedock {
namespace {

struct EnvironmentCase {
    std::string name;
    // std::less<> lets find take the string_view the lookup receives without building a string.
    std::map<std::string, std::string, std::less<>> environment;
    std::vector<std::string> expected;
};

class PreferredLanguagesFromEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(PreferredLanguagesFromEnvironment, Lists) {
    const auto& environment = GetParam().environment;
    const auto lookup = [&environment](std::string_view name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        return found == environment.end() ? std::nullopt
                                          : std::optional<std::string>(found->second);
    };
    EXPECT_EQ(preferredLanguages(lookup), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    PreferredLanguagesFromEnvironment,
    ::testing::Values(
        EnvironmentCase{"nothingSet", {}, {}},
        EnvironmentCase{"langOnly", {{"LANG", "pt_BR.UTF-8"}}, {"pt-BR"}},
        EnvironmentCase{"languageListThenLocale",
                        {{"LANGUAGE", "sv_SE:fr:en_US"}, {"LANG", "de_DE.UTF-8"}},
                        {"sv-SE", "fr", "en-US", "de-DE"}},
        EnvironmentCase{"repeatsDropped",
                        {{"LANGUAGE", "de_DE:de_DE:fr"}, {"LANG", "de_DE.UTF-8"}},
                        {"de-DE", "fr"}},
        EnvironmentCase{"emptyListEntries", {{"LANGUAGE", ":sv::fr:"}}, {"sv", "fr"}},
        EnvironmentCase{"allOverridesMessages",
                        {{"LC_ALL", "ja_JP.UTF-8"}, {"LC_MESSAGES", "ko_KR"}, {"LANG", "en_US"}},
                        {"ja-JP"}},
        EnvironmentCase{"messagesOverrideLang",
                        {{"LC_ALL", ""}, {"LC_MESSAGES", "ko_KR.UTF-8"}, {"LANG", "en_US"}},
                        {"ko-KR"}},
        EnvironmentCase{"posixLocaleNamesNoLanguage",
                        {{"LC_ALL", "C.UTF-8"}, {"LANG", "fr_FR.UTF-8"}},
                        {}},
        EnvironmentCase{"posix", {{"LANGUAGE", "C:POSIX"}, {"LANG", "POSIX"}}, {}},
        EnvironmentCase{"modifierDropped", {{"LANG", "sr_RS.UTF-8@latin"}}, {"sr-RS"}}),
    [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace voicedock
