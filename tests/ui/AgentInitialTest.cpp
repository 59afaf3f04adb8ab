/*
 * Checks agentInitial against a table of names. Leading whitespace, including Unicode spaces and
 * line breaks, is dropped, then the first user-perceived character is returned in upper case. A
 * character made of several code points stays whole, ß upper-cases to two letters, and empty or
 * blank input gives an empty string.
 */
#include "ui/AgentInitial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace voicedock::ui {
namespace {

TEST(AgentInitialTest, TheInitialIsTheFirstCharacterAfterTrimmingInUpperCase) {
    struct Case {
        std::string name;
        std::string initial;
    };
    const std::vector<Case> cases = {
        {"Mira", "M"},
        {"  mira", "M"},
        {"\n\t élodie", "\xC3\x89"},      // é
        {"e\xCC\x81lodie", "E\xCC\x81"},  // e + combining acute stays whole
        {"\xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89", "\xE3\x81\x95"},  // さくら
        {"\xD8\xB3\xD8\xA7\xD8\xB1\xD8\xA9", "\xD8\xB3"},          // سارة
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
        {"\xC3\x9F"
         "a",
         "SS"},  // ß
        {"", ""},
        {"   ", ""},
        {"\xE2\x80\x83\n", ""},  // em space and a line break
    };
    for (const auto& [name, initial] : cases) {
        EXPECT_EQ(agentInitial(name), initial) << name;
    }
}

}  // namespace
}  // namespace voicedock::ui
