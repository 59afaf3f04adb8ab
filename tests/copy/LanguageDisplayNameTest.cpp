/*
 * Checks that englishLanguageName gives the English name of an identifier's language, ignoring
 * region, script and encoding parts, and gives nullopt for unknown codes, the empty string, the C
 * locale and malformed text.
 */
#include "copy/LanguageDisplayName.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace voicedock {
namespace {

TEST(LanguageDisplayNameTest, NamesTheLanguageInEnglish) {
    struct Case {
        const char* identifier;
        std::optional<std::string> name;
    };
    for (const Case& c : {
             Case{"de", "German"},
             Case{"fr-CA", "French"},
             Case{"pt_BR", "Portuguese"},
             Case{"pt_BR.UTF-8", "Portuguese"},
             Case{"zh-Hans-CN", "Chinese"},
             Case{"he", "Hebrew"},
             Case{"ar", "Arabic"},
             Case{"en", "English"},
             Case{"xx", std::nullopt},
             Case{"", std::nullopt},
             Case{"C", std::nullopt},
             Case{"no such tag!", std::nullopt},
         }) {
        // Streams the identifier so a failure shows which case it was.
        EXPECT_EQ(englishLanguageName(c.identifier), c.name) << c.identifier;
    }
}

}  // namespace
}  // namespace voicedock
