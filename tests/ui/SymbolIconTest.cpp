/*
 * Checks symbolIconName, the mapping from the panel's symbol names to icon names. It checks that
 * every symbol the panel uses maps to a "-symbolic" icon installed in the Adwaita theme, that
 * unknown or differently cased names map to an empty name, and that filled and outlined variants
 * share an icon.
 */
#include "ui/SymbolIcon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace voicedock::ui {
namespace {

constexpr std::string_view kAdwaita = "/usr/share/icons/Adwaita/scalable";

// Every symbol the panel names.
const std::vector<std::string_view> kSymbols = {
    "mic",
    "mic.fill",
    "mic.slash",
    "mic.slash.fill",
    "arrow.triangle.2.circlepath",
    "arrow.clockwise",
    "arrow.down",
    "ellipsis",
    "waveform",
    "exclamationmark.circle",
    "phone.down",
    "phone.down.fill",
    "person.fill",
    "captions.bubble",
    "xmark",
    "checkmark",
};

bool adwaitaHas(std::string_view icon) {
    // Looks for "<icon>.svg" in each immediate subdirectory of the theme's scalable folder; the
    // iterator throws if that folder is missing.
    for (const auto& context : std::filesystem::directory_iterator(kAdwaita)) {
        if (std::filesystem::exists(context.path() / (std::string(icon) + ".svg"))) {
            return true;
        }
    }
    return false;
}

TEST(SymbolIconTest, EverySymbolOfThePanelHasASymbolicIconOfTheInstalledTheme) {
    // Stops here when the theme is absent, before adwaitaHas would throw on iterating a missing
    // directory.
    ASSERT_TRUE(std::filesystem::is_directory(kAdwaita)) << "scripts/setup installs the theme";
    for (const std::string_view symbol : kSymbols) {
        const std::string_view icon = symbolIconName(symbol);
        EXPECT_TRUE(icon.ends_with("-symbolic")) << symbol;
        EXPECT_TRUE(adwaitaHas(icon)) << symbol << " -> " << icon;
    }
}

TEST(SymbolIconTest, SymbolsThePanelDoesNotUseHaveNoIcon) {
    EXPECT_EQ(symbolIconName(""), "");
    EXPECT_EQ(symbolIconName("star"), "");
    // Matching is case-sensitive: "MIC" is not "mic".
    EXPECT_EQ(symbolIconName("MIC"), "");
}

TEST(SymbolIconTest, FilledAndOutlinedVariantsShareAnIcon) {
    EXPECT_EQ(symbolIconName("mic"), symbolIconName("mic.fill"));
    EXPECT_EQ(symbolIconName("mic.slash"), symbolIconName("mic.slash.fill"));
    EXPECT_EQ(symbolIconName("phone.down"), symbolIconName("phone.down.fill"));
    EXPECT_EQ(symbolIconName("mic"), "audio-input-microphone-symbolic");
}

}  // namespace
}  // namespace voicedock::ui
