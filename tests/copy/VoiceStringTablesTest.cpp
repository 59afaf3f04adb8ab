/*
 * Checks the shipped Voice string tables. The main resource bundle must be the resources directory
 * beside the running executable. Every listed language must have exactly the keys VoiceCopy
 * enumerates, each with non-empty text free of surrounding whitespace. Control labels must fit in
 * 18 grapheme clusters, and a few sample lookups, one of them right-to-left, must come back
 * localized.
 */
#include "base/GraphemeClusters.h"
#include "base/UnicodeWhitespace.h"
#include "copy/VoiceCopy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

// The string tables that ship beside the executables.
namespace voicedock {
namespace {

using Key = VoiceCopy::Key;

TEST(VoiceStringTablesTest, FoundBesideTheRunningExecutable) {
    // /proc/self/exe is the Linux symlink to the running binary. The expected path is normalised
    // so that "." or ".." parts compare equal.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(ResourceBundle::main().directory(),
              (executable.parent_path() / "resources").lexically_normal());
}

TEST(VoiceStringTablesTest, EveryLanguageHasExactlyTheKnownKeys) {
    std::set<std::string> expected;
    for (const Key key : VoiceCopy::allKeys) {
        // The expected set holds each key's raw string. Comparing whole sets at the end catches
        // both missing and extra entries in any table.
        expected.emplace(VoiceCopy::rawValue(key));
    }
    for (const std::string_view language : VoiceCopy::languages) {
        const auto catalogue = VoiceCopy::catalogue(language, ResourceBundle::main());
        ASSERT_TRUE(catalogue) << language;
        const StringsTable* table = catalogue->table(VoiceCopy::tableName);
        ASSERT_NE(table, nullptr) << language << ": no readable Voice table";
        std::set<std::string> keys;
        for (const auto& [key, text] : table->entries()) {
            keys.insert(key);
            EXPECT_FALSE(text.empty()) << language << " " << key;
            // Text equal to its trimmed self has no leading or trailing Unicode whitespace.
            EXPECT_EQ(trimUnicodeWhitespace(text), text) << language << " " << key;
        }
        EXPECT_EQ(keys, expected) << language;
    }
}

TEST(VoiceStringTablesTest, ControlLabelsStayShort) {
    for (const std::string_view language : VoiceCopy::languages) {
        const VoiceCopy copy(language);
        for (const Key key : {Key::mute, Key::unmute, Key::retry, Key::close, Key::end,
                              Key::microphone, Key::you, Key::agent}) {
            const std::string text = copy.text(key);
            // leadingGraphemeClusters cuts the text to 18 clusters, so equality means the label is
            // at most 18 user-perceived characters, whatever its byte length.
            EXPECT_EQ(leadingGraphemeClusters(text, 18), text) << language << " " << text;
        }
    }
}

TEST(VoiceStringTablesTest, ShippedCopyIsLocalized) {
    EXPECT_EQ(VoiceCopy("en").text(Key::title), "Voice call");
    EXPECT_EQ(VoiceCopy("de").text(Key::end), "Auflegen");
    EXPECT_EQ(VoiceCopy("ja-JP").text(Key::captions), "字幕");
    const VoiceCopy hebrew("he");
    EXPECT_TRUE(hebrew.isRightToLeft());
    EXPECT_EQ(hebrew.text(Key::close), "סגירה");
}

}  // namespace
}  // namespace voicedock
