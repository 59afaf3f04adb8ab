/*
 * Holds the two desktop preferences for QML. For the desktop source it keeps them in step with
 * GNOME's interface settings by re-reading both whenever GnomeInterfaceSettings reports a change.
 */
#include "ui/DesktopSettings.h"

#include "ui/GnomeInterfaceSettings.h"

namespace voicedock::ui {

DesktopSettings::DesktopSettings(Source source, QObject* parent) : QObject(parent) {
    if (source == Source::desktop) {
        // The callback re-reads both values, and read runs once more here for the starting state.
        gnome_ = std::make_unique<GnomeInterfaceSettings>([this] { read(); });
        read();
    }
}

DesktopSettings::~DesktopSettings() = default;

// Reached only with gnome_ made. An absent answer leaves motion on and the scheme light.
void DesktopSettings::read() {
    setReduceMotion(!gnome_->animationsEnabled().value_or(true));
    setPrefersDark(gnome_->prefersDark().value_or(false));
}

// Emits only on an actual change, and both properties share the one signal.
void DesktopSettings::setReduceMotion(bool reduceMotion) {
    if (reduceMotion != reduceMotion_) {
        reduceMotion_ = reduceMotion;
        emit changed();
    }
}

void DesktopSettings::setPrefersDark(bool prefersDark) {
    if (prefersDark != prefersDark_) {
        prefersDark_ = prefersDark;
        emit changed();
    }
}

}  // namespace voicedock::ui
