/*
 * Exposes the palette, size, glow and icon rules to QML by converting QML values to the plain
 * types the rule code takes and converting the answers back.
 */
#include "ui/CallRules.h"

#include "ui/CallPalette.h"
#include "ui/CallPanelSize.h"
#include "ui/SpeechGlow.h"
#include "ui/SymbolIcon.h"

#include <optional>

namespace voicedock::ui {

namespace {

// Undefined, unconvertible or invalid colours all become "no host colour", so the panel keeps its
// own canvas or ink.
std::optional<QColor> optionalColor(const QVariant& value) {
    if (!value.isValid() || !value.canConvert<QColor>()) {
        return std::nullopt;
    }
    const QColor color = value.value<QColor>();
    return color.isValid() ? std::optional<QColor>(color) : std::nullopt;
}

}  // namespace

CallRules::CallRules(QObject* parent) : QObject(parent) {}

QVariantMap CallRules::palette(bool dark,
                               const QString& brand,
                               const QVariant& hostCanvas,
                               const QVariant& hostInk) const {
    // The palette's make takes a string_view, so the brand is held in a local string that lives
    // until the call returns.
    const std::string brandText = brand.toStdString();
    const CallPalette palette =
        CallPalette::make(dark ? ColorScheme::dark : ColorScheme::light, brandText,
                          optionalColor(hostCanvas), optionalColor(hostInk));
    return {
        {"canvas", palette.canvas}, {"ink", palette.ink},       {"secondary", palette.secondary},
        {"fill", palette.fill},     {"signal", palette.signal}, {"errorInk", palette.errorInk},
    };
}

bool CallRules::compact(double height) const {
    // Only the compact flag is read, and it depends on height alone, so a width of 0 and no
    // failure change nothing.
    return CallPanelSize::of(0, height, false).compact;
}

double CallRules::portraitDiameter(double width,
                                   double height,
                                   bool microphoneSelectionFailed) const {
    return CallPanelSize::of(width, height, microphoneSelectionFailed).portraitDiameter;
}

double CallRules::ringWidth(double level, bool reduceMotion) const {
    return SpeechGlow::ringWidth(level, reduceMotion);
}

// The symbol name is converted to a std::string and passed to symbolIconName as a view; the
// returned name is copied into a QString.
QString CallRules::icon(const QString& symbol) const {
    const std::string name = symbol.toStdString();
    const std::string_view icon = symbolIconName(name);
    return QString::fromUtf8(icon.data(), static_cast<qsizetype>(icon.size()));
}

// These two statics back CONSTANT properties, so the QML bindings read them once.
QColor CallRules::destructiveIcon() {
    return CallPalette::kDestructiveIcon;
}

QColor CallRules::destructiveBackground() {
    return CallPalette::kDestructiveBackground;
}

}  // namespace voicedock::ui
