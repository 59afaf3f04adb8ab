/*
 * Turns the host's dock chrome into Qt colours and corner settings for QML. setChrome parses the
 * canvas and ink colour strings once per chrome change and caches the results. The value getters
 * hand each colour to QML as a QVariant, which is empty when the chrome is absent or its colour
 * did not parse. setCorners stores the corner shape and announces it only when one of its three
 * values differs.
 */
#include "ui/VoiceHostStyle.h"

namespace voicedock::ui {

namespace {

// An empty QVariant stands for no colour, so QML can tell it apart from any real colour.
QVariant optionalColorValue(const std::optional<QColor>& color) {
    return color ? QVariant::fromValue(*color) : QVariant();
}

}  // namespace

std::optional<QColor> hostColor(const std::string& text) {
    const auto color = VoiceDockChrome::color(text);
    if (!color) {
        return std::nullopt;
    }
    // fromRgbF takes each channel as a 0 to 1 fraction, and the colour stays fully opaque.
    return QColor::fromRgbF(static_cast<float>(color->red), static_cast<float>(color->green),
                            static_cast<float>(color->blue));
}

VoiceHostStyle::VoiceHostStyle(QObject* parent) : QObject(parent) {}

void VoiceHostStyle::setChrome(std::optional<VoiceDockChrome> chrome) {
    // Equal chrome returns early, so nothing is re-parsed and listeners are not told of a
    // non-change.
    if (chrome == chrome_) {
        return;
    }
    chrome_ = std::move(chrome);
    // Both colours are cleared together when the chrome goes away.
    canvasColor_ = chrome_ ? hostColor(chrome_->canvas) : std::nullopt;
    inkColor_ = chrome_ ? hostColor(chrome_->ink) : std::nullopt;
    emit chromeChanged();
}

void VoiceHostStyle::setCorners(double radius, int maskedCorners, bool clip) {
    if (radius == cornerRadius_ && maskedCorners == maskedCorners_ && clip == clipContent_) {
        return;
    }
    cornerRadius_ = radius;
    maskedCorners_ = maskedCorners;
    clipContent_ = clip;
    emit cornersChanged();
}

QVariant VoiceHostStyle::canvasColorValue() const {
    return optionalColorValue(canvasColor_);
}

QVariant VoiceHostStyle::inkColorValue() const {
    return optionalColorValue(inkColor_);
}

}  // namespace voicedock::ui
