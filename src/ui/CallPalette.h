#pragma once

#include <QColor>

#include <optional>
#include <string_view>

namespace voicedock::ui {

enum class ColorScheme { light, dark };

// The panel's colours for one scheme, brand and pair of host colours. The host's canvas and
// ink replace the panel's own; the secondary text and the fills then derive from the host ink.
// The signal and error colours always stay the panel's.
struct CallPalette {
    QColor canvas;
    QColor ink;
    QColor secondary;
    QColor fill;
    QColor signal;
    QColor errorInk;

    // The end-call control alone.
    static inline const QColor kDestructiveIcon{0xF7, 0xF8, 0xFF};
    static inline const QColor kDestructiveBackground{0xD2, 0x0F, 0x39};

    static constexpr double kHostSecondaryOpacity = 0.75;
    static constexpr double kHostFillOpacity = 0.08;

    static CallPalette make(ColorScheme scheme,
                            std::string_view brand,
                            const std::optional<QColor>& hostCanvas,
                            const std::optional<QColor>& hostInk);

    friend bool operator==(const CallPalette&, const CallPalette&) = default;
};

}  // namespace voicedock::ui
