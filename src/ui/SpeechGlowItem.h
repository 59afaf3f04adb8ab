#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QQuickPaintedItem>
#include <QTimer>

namespace voicedock::ui {

// The glow behind the portrait: a radial gradient from the signal colour at an opacity that
// follows the speech level to transparent, in a ring whose width grows with the level. A new
// level eases out over 0.16 s, drawn at a modest frame rate of its own rather than the render
// loop's 60 frames a second: a level arrives every 120 ms, so a 60 fps animation would keep the
// (often software) renderer busy all the time. With reduced motion the level jumps.
class SpeechGlowItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(SpeechGlow)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY appearanceChanged)
    Q_PROPERTY(double diameter READ diameter WRITE setDiameter NOTIFY appearanceChanged)
    // The level to show, 0 to 1.
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY appearanceChanged)
    // The level drawn at this moment of the easing.
    Q_PROPERTY(double shownLevel READ shownLevel NOTIFY shownLevelChanged)
    Q_PROPERTY(double ringWidth READ ringWidth NOTIFY shownLevelChanged)

  public:
    static constexpr int kEasingMilliseconds = 160;
    // About 12 frames a second while easing: two steps between levels that come every
    // 120 ms.
    static constexpr int kFrameMilliseconds = 80;

    explicit SpeechGlowItem(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    double diameter() const { return diameter_; }
    double level() const { return level_; }
    bool reduceMotion() const { return reduceMotion_; }
    double shownLevel() const { return shownLevel_; }
    double ringWidth() const;
    void setColor(const QColor& color);
    void setDiameter(double diameter);
    void setLevel(double level);
    void setReduceMotion(bool reduceMotion);

    void paint(QPainter* painter) override;

  signals:
    void appearanceChanged();
    void levelChanged();
    void shownLevelChanged();

  private:
    void step();
    void show(double level);

    QColor color_;
    double diameter_ = 0;
    double level_ = 0;
    bool reduceMotion_ = false;
    double shownLevel_ = 0;
    double easingFrom_ = 0;
    QEasingCurve easing_;
    QElapsedTimer easingClock_;
    QTimer frames_;
};

}  // namespace voicedock::ui
