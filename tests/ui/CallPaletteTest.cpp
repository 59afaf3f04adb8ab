/*
 * Checks CallPalette::make, which picks six colours by scheme and brand and lets host colours
 * override some of them. With no host colours, the two schemes differ in all six, while the brand
 * changes only the fifth (signal) colour, and only when the brand text matches exactly. A host
 * canvas replaces the canvas alone. A host ink replaces the ink and also sets the secondary and
 * fill colours to the ink at 75% and 8% opacity. The destructive control's two colours are
 * constants outside the palette.
 */
#include "ui/CallPalette.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace voicedock::ui {
namespace {

// Builds a colour from #RRGGBB text as QColor parses it, so the table reads like the palette's own
// values.
QColor hex(const char* text) {
    return QColor(QString::fromLatin1(text));
}

// setAlphaF takes a float, hence the cast. The colour is taken by value, so withAlpha(ink, 0.75)
// leaves the caller's ink opaque.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

TEST(CallPaletteTest, EachSchemeAndBrandHasItsOwnColours) {
    struct Case {
        ColorScheme scheme;
        std::string brand;
        CallPalette expected;
    };
    const std::vector<Case> cases = {
        {ColorScheme::dark,
         "orvane",
         {hex("#1A1A1A"), hex("#F3F3F4"), hex("#B9BABE"), hex("#303033"), hex("#91B5FF"),
          hex("#ED8796")}},
        {ColorScheme::dark,
         "tiravo",
         {hex("#1A1A1A"), hex("#F3F3F4"), hex("#B9BABE"), hex("#303033"), hex("#7CC0F2"),
          hex("#ED8796")}},
        {ColorScheme::light,
         "orvane",
         {hex("#FCFCFD"), hex("#262C33"), hex("#61666D"), hex("#EFF0F2"), hex("#225BDA"),
          hex("#B31632")}},
        {ColorScheme::light,
         "tiravo",
         {hex("#FCFCFD"), hex("#262C33"), hex("#61666D"), hex("#EFF0F2"), hex("#2273C0"),
          hex("#B31632")}},
        // Only the exact brand text changes the signal colour.
        {ColorScheme::dark,
         "Tiravo",
         {hex("#1A1A1A"), hex("#F3F3F4"), hex("#B9BABE"), hex("#303033"), hex("#91B5FF"),
          hex("#ED8796")}},
    };
    // Both the brand and the scheme are streamed into the failure message, to name the failing
    // case.
    for (const auto& [scheme, brand, expected] : cases) {
        EXPECT_EQ(CallPalette::make(scheme, brand, std::nullopt, std::nullopt), expected)
            << brand << (scheme == ColorScheme::dark ? " dark" : " light");
    }
}

TEST(CallPaletteTest, HostColoursReplaceCanvasAndInkAndDeriveSecondaryAndFill) {
    const QColor canvas = hex("#102030");
    const QColor ink = hex("#E0D0C0");
    struct Case {
        std::optional<QColor> hostCanvas;
        std::optional<QColor> hostInk;
        CallPalette expected;
    };
    // The second case shows that a host canvas alone leaves the light scheme's ink, secondary and
    // fill untouched: the two derived colours come only from a host ink.
    const std::vector<Case> cases = {
        {canvas,
         ink,
         {canvas, ink, withAlpha(ink, 0.75), withAlpha(ink, 0.08), hex("#225BDA"), hex("#B31632")}},
        {canvas,
         std::nullopt,
         {canvas, hex("#262C33"), hex("#61666D"), hex("#EFF0F2"), hex("#225BDA"), hex("#B31632")}},
        {std::nullopt,
         ink,
         {hex("#FCFCFD"), ink, withAlpha(ink, 0.75), withAlpha(ink, 0.08), hex("#225BDA"),
          hex("#B31632")}},
    };
    for (const auto& [hostCanvas, hostInk, expected] : cases) {
        EXPECT_EQ(CallPalette::make(ColorScheme::light, "orvane", hostCanvas, hostInk), expected);
    }
}

TEST(CallPaletteTest, TheDestructiveControlHasFixedColours) {
    EXPECT_EQ(CallPalette::kDestructiveIcon, hex("#F7F8FF"));
    EXPECT_EQ(CallPalette::kDestructiveBackground, hex("#D20F39"));
}

}  // namespace
}  // namespace voicedock::ui
