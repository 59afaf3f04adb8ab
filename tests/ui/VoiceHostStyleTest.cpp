/*
 * Checks VoiceHostStyle, which holds the host chrome and the panel's corner settings. It checks
 * which chrome colour strings become canvas and ink colours, and that the matching Qt properties
 * are invalid when a colour cannot be read. It also checks that the change signals fire only when
 * a value actually changes.
 */
#include "ui/VoiceHostStyle.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

#include <optional>

namespace voicedock::ui {
namespace {

TEST(VoiceHostStyleTest, TheChromeGivesTheColoursItCanRead) {
    struct Case {
        std::optional<VoiceDockChrome> chrome;
        std::optional<QColor> canvas;
        std::optional<QColor> ink;
    };
    // Only the "rgb(r, g, b)" form is expected to parse, with or without spaces; a hex string or a
    // word leaves that colour unset while the other still reads, and no chrome leaves both unset.
    const std::vector<Case> cases = {
        {VoiceDockChrome{"rgb(16, 32, 48)", "rgb(255, 255, 255)", {12}}, QColor(16, 32, 48),
         QColor(255, 255, 255)},
        {VoiceDockChrome{"#102030", "rgb(0,0,0)", {}}, std::nullopt, QColor(0, 0, 0)},
        {VoiceDockChrome{"rgb(1, 2, 3)", "ink", {}}, QColor(1, 2, 3), std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& [chrome, canvas, ink] : cases) {
        VoiceHostStyle style;
        style.setChrome(chrome);
        EXPECT_EQ(style.chrome(), chrome);
        EXPECT_EQ(style.canvasColor(), canvas);
        EXPECT_EQ(style.inkColor(), ink);
        // The properties seen by QML must be invalid QVariants when a colour is absent, not a
        // default colour.
        EXPECT_EQ(style.property("canvasColor").isValid(), canvas.has_value());
        EXPECT_EQ(style.property("inkColor").isValid(), ink.has_value());
    }
}

TEST(VoiceHostStyleTest, OnlyARealChangeIsAnnounced) {
    VoiceHostStyle style;
    QSignalSpy chromeChanges(&style, &VoiceHostStyle::chromeChanged);
    QSignalSpy cornerChanges(&style, &VoiceHostStyle::cornersChanged);
    const VoiceDockChrome chrome{"rgb(1, 2, 3)", "rgb(4, 5, 6)", {12, 12, 0, 0}};

    style.setChrome(chrome);
    style.setChrome(chrome);
    style.setChrome(std::nullopt);
    // Two announcements: the first setChrome and the change to no chrome; the repeated identical
    // chrome is silent.
    EXPECT_EQ(chromeChanges.count(), 2);
    EXPECT_FALSE(style.canvasColor());

    style.setCorners(12, VoiceHostStyle::topLeft | VoiceHostStyle::topRight, true);
    style.setCorners(12, VoiceHostStyle::topLeft | VoiceHostStyle::topRight, true);
    // Repeating the same radius, corners and clipping emits cornersChanged only once.
    EXPECT_EQ(cornerChanges.count(), 1);
    EXPECT_EQ(style.cornerRadius(), 12);
    EXPECT_EQ(style.maskedCorners(), 3);
    EXPECT_TRUE(style.clipContent());
}

}  // namespace
}  // namespace voicedock::ui
