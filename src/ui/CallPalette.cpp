/*
 * Builds the panel's six colours: a fixed light or dark set, a different signal colour for one
 * brand, and host colours laid over canvas, ink and the ink-derived tones.
 */
#include "ui/CallPalette.h"

namespace voicedock::ui {

namespace {

constexpr std::string_view kSignalBrand = "tiravo";

// setAlphaF replaces the colour's alpha rather than scaling it, so a half-transparent host ink
// still gives secondary text at 0.75.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

}  // namespace

CallPalette CallPalette::make(ColorScheme scheme,
                              std::string_view brand,
                              const std::optional<QColor>& hostCanvas,
                              const std::optional<QColor>& hostInk) {
    const bool dark = scheme == ColorScheme::dark;
    // Only an exact, case-sensitive match on kSignalBrand switches the signal colour; any other
    // brand, including an empty one, gets the default blue.
    const bool signalBrand = brand == kSignalBrand;
    CallPalette palette{
        .canvas = dark ? QColor(0x1A, 0x1A, 0x1A) : QColor(0xFC, 0xFC, 0xFD),
        .ink = dark ? QColor(0xF3, 0xF3, 0xF4) : QColor(0x26, 0x2C, 0x33),
        .secondary = dark ? QColor(0xB9, 0xBA, 0xBE) : QColor(0x61, 0x66, 0x6D),
        .fill = dark ? QColor(0x30, 0x30, 0x33) : QColor(0xEF, 0xF0, 0xF2),
        .signal = dark ? (signalBrand ? QColor(0x7C, 0xC0, 0xF2) : QColor(0x91, 0xB5, 0xFF))
                       : (signalBrand ? QColor(0x22, 0x73, 0xC0) : QColor(0x22, 0x5B, 0xDA)),
        .errorInk = dark ? QColor(0xED, 0x87, 0x96) : QColor(0xB3, 0x16, 0x32),
    };
    // The host canvas replaces only the canvas; secondary and fill keep the panel's own values
    // unless a host ink is also given.
    if (hostCanvas) {
        palette.canvas = *hostCanvas;
    }
    // With a black host ink, secondary becomes black at alpha 0.75 and fill black at 0.08, so both
    // follow the host's text colour rather than the scheme.
    if (hostInk) {
        palette.ink = *hostInk;
        palette.secondary = withOpacity(*hostInk, kHostSecondaryOpacity);
        palette.fill = withOpacity(*hostInk, kHostFillOpacity);
    }
    return palette;
}

}  // namespace voicedock::ui
