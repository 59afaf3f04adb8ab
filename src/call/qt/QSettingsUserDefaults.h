#pragma once

#include "call/UserDefaults.h"

#include <filesystem>
#include <memory>

class QSettings;

namespace voicedock {

// The user defaults as an INI file. Every change is written out at once, through a temporary
// file that replaces the old one, so a crash never leaves half a file behind.
class QSettingsUserDefaults final : public UserDefaults {
  public:
    explicit QSettingsUserDefaults(const std::filesystem::path& file);
    ~QSettingsUserDefaults() override;

    // $XDG_CONFIG_HOME/org.voicedock.helper.ini (~/.config when unset).
    static std::filesystem::path standardLocation();

    std::optional<std::string> string(std::string_view key) const override;
    void setString(std::string_view key, std::string_view value) override;
    void remove(std::string_view key) override;

  private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace voicedock
