#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace voicedock::ui {

// The GNOME desktop's interface settings that the panel follows, read through GSettings when
// the "org.gnome.desktop.interface" schema is installed. Without it every answer is absent.
// Changes are announced on the GLib main context, which Qt's event loop serves on Linux.
class GnomeInterfaceSettings {
  public:
    explicit GnomeInterfaceSettings(std::function<void()> changed);
    GnomeInterfaceSettings(const GnomeInterfaceSettings&) = delete;
    GnomeInterfaceSettings& operator=(const GnomeInterfaceSettings&) = delete;
    ~GnomeInterfaceSettings();

    // "enable-animations".
    std::optional<bool> animationsEnabled() const;
    // "color-scheme" is "prefer-dark".
    std::optional<bool> prefersDark() const;

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace voicedock::ui
