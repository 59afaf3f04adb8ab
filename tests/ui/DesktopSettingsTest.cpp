// GLib's headers first: they name struct members "signals", which Qt defines as a macro.
#include <gio/gio.h>

#include "ui/DesktopSettings.h"

#include <gtest/gtest.h>
#include <QTest>

#include <memory>

namespace voicedock::ui {
namespace {

// The GNOME settings through GSettings' memory backend (the test main selects it), written the
// way the desktop's settings tool writes them.
class DesktopSettingsTest : public ::testing::Test {
  protected:
    // The schema is looked up before g_settings_new, because GLib aborts the process when asked
    // for a schema that is not installed. A missing schema is thus a test failure with a hint
    // rather than a crash.
    void SetUp() override {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* schema =
            source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)
                   : nullptr;
        ASSERT_TRUE(schema) << "scripts/setup installs gsettings-desktop-schemas";
        // The schema was only needed to check that it exists, so its reference is dropped at once.
        g_settings_schema_unref(schema);
        gnome.reset(g_settings_new("org.gnome.desktop.interface"));
    }
    // Both keys are reset, so values written in the memory backend do not carry over to the next
    // test.
    void TearDown() override {
        if (gnome) {
            g_settings_reset(gnome.get(), "enable-animations");
            g_settings_reset(gnome.get(), "color-scheme");
        }
    }

    // The deleter releases the GSettings object with g_object_unref when the fixture is destroyed.
    struct Unref {
        void operator()(GSettings* settings) const { g_object_unref(settings); }
    };
    std::unique_ptr<GSettings, Unref> gnome;
};

TEST_F(DesktopSettingsTest, AnimationsSwitchedOffMeanReducedMotionAndFollowChanges) {
    // The key is set before construction, so reduceMotion must read its initial value. The change
    // that follows arrives later, so qWaitFor spins the event loop until it shows up.
    g_settings_set_boolean(gnome.get(), "enable-animations", FALSE);
    DesktopSettings desktop(DesktopSettings::Source::desktop);
    EXPECT_TRUE(desktop.reduceMotion());

    g_settings_set_boolean(gnome.get(), "enable-animations", TRUE);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !desktop.reduceMotion(); }));
}

TEST_F(DesktopSettingsTest, ThePreferDarkSchemeIsTheSystemsDarkScheme) {
    // With untouched keys, neither flag is set.
    DesktopSettings desktop(DesktopSettings::Source::desktop);
    EXPECT_FALSE(desktop.prefersDark());
    EXPECT_FALSE(desktop.reduceMotion());

    g_settings_set_string(gnome.get(), "color-scheme", "prefer-dark");
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop.prefersDark(); }));
}

TEST_F(DesktopSettingsTest, FixedSettingsReadNothing) {
    g_settings_set_boolean(gnome.get(), "enable-animations", FALSE);
    // The fixed source ignores the desktop's switched-off animations and reports both flags as
    // false.
    DesktopSettings desktop(DesktopSettings::Source::fixed);
    EXPECT_FALSE(desktop.reduceMotion());
    EXPECT_FALSE(desktop.prefersDark());
}

}  // namespace
}  // namespace voicedock::ui
