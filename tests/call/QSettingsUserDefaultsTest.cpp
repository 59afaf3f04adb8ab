/*
 * Tests QSettingsUserDefaults, which keeps text values in an INI file through QSettings. A value
 * written by one instance must be on disk at once and readable by a fresh instance over the same
 * path. It must also survive characters special to INI, and a non-text value must read as absent.
 */
#include "call/qt/QSettingsUserDefaults.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace voicedock {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "privateVoice.orvane.preferredMicrophoneUID";

class QSettingsUserDefaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "voicedock-defaults-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so afterwards pattern names the created directory
        // and each test gets its own file.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        file = directory / "org.voicedock.helper.ini";
    }
    void TearDown() override { fs::remove_all(directory); }

    // Reads the file's raw bytes, to check what reached disk without going through QSettings.
    std::string contents() const {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path directory;
    fs::path file;
};

TEST_F(QSettingsUserDefaultsTest, ValuesOutliveTheStore) {
    {
        QSettingsUserDefaults defaults(file);
        EXPECT_FALSE(defaults.string(kKey));
        defaults.setString(kKey, "alsa_input.usb-Mic_1,2-00.analog-stereo");
        EXPECT_EQ(defaults.string(kKey), "alsa_input.usb-Mic_1,2-00.analog-stereo");
        // Written at once, not when the store goes away.
        EXPECT_NE(contents().find("preferredMicrophoneUID"), std::string::npos);
    }
    QSettingsUserDefaults reopened(file);
    EXPECT_EQ(reopened.string(kKey), "alsa_input.usb-Mic_1,2-00.analog-stereo");
    // Only the exact key is found; the same suffix under another prefix stays absent.
    EXPECT_FALSE(reopened.string("privateVoice.tiravo.preferredMicrophoneUID"));

    reopened.remove(kKey);
    EXPECT_FALSE(reopened.string(kKey));
    EXPECT_FALSE(QSettingsUserDefaults(file).string(kKey));
    // Nothing but the file itself is left behind.
    int entries = 0;
    // Counting the entries shows that no lock or temporary file is left beside the INI file.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory)) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(QSettingsUserDefaultsTest, TextSurvivesAsWritten) {
    QSettingsUserDefaults defaults(file);
    // The values include an empty string, separators, quotes, comment and assignment signs, a
    // QSettings variant marker, and both slashes. Each must read back unchanged through a freshly
    // opened store.
    for (const std::string value :
         {"", "bluez_input.00:11:22:33:44:55.1", "Mikrofon ä \"q\" ;#=", "@Variant(x)", "a\\b/c"}) {
        defaults.setString(kKey, value);
        EXPECT_EQ(QSettingsUserDefaults(file).string(kKey), value) << value;
    }
}

TEST_F(QSettingsUserDefaultsTest, NonTextValuesReadAsAbsent) {
    {
        // Writes a string list straight through QSettings in its own scope, so the file is synced
        // when settings is destroyed, before the store reads it.
        QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
        settings.setValue(kKey, QStringList{"a", "b"});
    }
    EXPECT_FALSE(QSettingsUserDefaults(file).string(kKey));
}

TEST(QSettingsUserDefaultsLocationTest, FollowsTheXDGConfigHome) {
    ::setenv("XDG_CONFIG_HOME", "/tmp/voicedock-config-home", 1);
    // setenv's last argument 1 overwrites any existing value, so the expected path depends only on
    // this variable.
    EXPECT_EQ(QSettingsUserDefaults::standardLocation(),
              fs::path("/tmp/voicedock-config-home/org.voicedock.helper.ini"));
}

}  // namespace
}  // namespace voicedock
