/*
 * Feeds a table of color texts to VoiceDockChrome::color and checks each result: either a Color
 * with channels scaled from 0–255 to 0–1, or nullopt. The expectations fix the accepted form.
 * Stray non-numeric or empty fields between commas are skipped as long as exactly three numbers
 * remain. Anything else is refused, including other functions, hex, out-of-range values, nan, inf
 * and leading space.
 */
#include "host/VoiceDockChrome.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace voicedock {
namespace {

using Color = VoiceDockChrome::Color;

struct ColorCase {
    std::string text;
    std::optional<Color> expected;
};

// Scales each channel to 0–1, so rgb(255, 0, 12.5) gives {1, 0, about 0.049}.
Color rgb(double red, double green, double blue) {
    return Color{red / 255, green / 255, blue / 255};
}

TEST(VoiceDockChromeColorTest, ReadsRgbTextsAndRefusesEverythingElse) {
    const std::vector<ColorCase> cases = {
        {"rgb(255, 255, 255)", rgb(255, 255, 255)},
        {"rgb(0,0,0)", rgb(0, 0, 0)},
        {"rgb(12.5, 0, 255)", rgb(12.5, 0, 255)},
        {"rgb( \t10 ,\t20 , 30\t)", rgb(10, 20, 30)},
        {"rgb(1e1, 2E1, +30)", rgb(10, 20, 30)},
        {"rgb(10, x, 20, 30)", rgb(10, 20, 30)},
        {"rgb(,10, 20, 30)", rgb(10, 20, 30)},
        {"rgb(10,, 20, 30)", rgb(10, 20, 30)},
        {"rgb(10, 20, 30,)", rgb(10, 20, 30)},
        {"rgb(256, 0, 0)", std::nullopt},
        {"rgb(-1, 0, 0)", std::nullopt},
        {"rgb(10, 20)", std::nullopt},
        {"rgb(10, 20, 30, 40)", std::nullopt},
        {"rgba(10, 20, 30, 1)", std::nullopt},
        {"RGB(1, 2, 3)", std::nullopt},
        {"#0A141E", std::nullopt},
        {"rgb(10, 20, 30", std::nullopt},
        {" rgb(10, 20, 30)", std::nullopt},
        {"rgb(nan, 20, 30)", std::nullopt},
        {"rgb(inf, 20, 30)", std::nullopt},
        // Line breaks are not trimmed: "10\n" is no number, which leaves two.
        {"rgb(10\n, 20, 30)", std::nullopt},
        {"rgb()", std::nullopt},
        {"rgb)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        // Streaming the text as the failure message shows which case failed.
        EXPECT_EQ(VoiceDockChrome::color(text), expected) << text;
    }
}

}  // namespace
}  // namespace voicedock
