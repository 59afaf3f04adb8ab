#pragma once

#include "host/VoiceDockChrome.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QVariant>

#include <optional>

namespace voicedock::ui {

// The host's chrome as the panel's views see it: the host's canvas and ink colours (none when
// there is no chrome or a colour text cannot be read) and the rounding of the panel's corners.
// One per process, held by the application delegate; main thread only.
class VoiceHostStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application delegate holds the host style.")
    // A colour, or undefined when the host gives none.
    Q_PROPERTY(QVariant canvasColor READ canvasColorValue NOTIFY chromeChanged)
    Q_PROPERTY(QVariant inkColor READ inkColorValue NOTIFY chromeChanged)
    // 0 keeps every corner square.
    Q_PROPERTY(double cornerRadius READ cornerRadius NOTIFY cornersChanged)
    // 1 top-left, 2 top-right, 4 bottom-right, 8 bottom-left.
    Q_PROPERTY(int maskedCorners READ maskedCorners NOTIFY cornersChanged)
    Q_PROPERTY(bool clipContent READ clipContent NOTIFY cornersChanged)

  public:
    enum Corner {
        topLeft = 1,
        topRight = 2,
        bottomRight = 4,
        bottomLeft = 8,
    };
    Q_ENUM(Corner)

    explicit VoiceHostStyle(QObject* parent = nullptr);

    const std::optional<VoiceDockChrome>& chrome() const { return chrome_; }
    void setChrome(std::optional<VoiceDockChrome> chrome);

    void setCorners(double radius, int maskedCorners, bool clip);

    std::optional<QColor> canvasColor() const { return canvasColor_; }
    std::optional<QColor> inkColor() const { return inkColor_; }
    double cornerRadius() const { return cornerRadius_; }
    int maskedCorners() const { return maskedCorners_; }
    bool clipContent() const { return clipContent_; }

  signals:
    void chromeChanged();
    void cornersChanged();

  private:
    QVariant canvasColorValue() const;
    QVariant inkColorValue() const;

    std::optional<VoiceDockChrome> chrome_;
    std::optional<QColor> canvasColor_;
    std::optional<QColor> inkColor_;
    double cornerRadius_ = 0;
    int maskedCorners_ = 0;
    bool clipContent_ = false;
};

// The host's colour text as a colour, none when it cannot be read.
std::optional<QColor> hostColor(const std::string& text);

}  // namespace voicedock::ui
