/*
 * Draws the speech glow and animates it. setLevel stores the target and, unless motion is reduced,
 * starts an easing from the level shown now, timed by its own clock and an 80 ms timer. Each timer
 * step computes the eased value and passes it to show, and the timer stops once 160 ms have
 * passed. show is the one place that changes shownLevel_ and requests a repaint. paint draws a
 * radial gradient whose opacity and ring width come from shownLevel_.
 */
#include "ui/SpeechGlowItem.h"

#include "ui/SpeechGlow.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace voicedock::ui {

SpeechGlowItem::SpeechGlowItem(QQuickItem* parent)
    : QQuickPaintedItem(parent), easing_(QEasingCurve::BezierSpline) {
    // The standard ease-out curve.
    easing_.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    setAntialiasing(true);
    frames_.setInterval(kFrameMilliseconds);
    // PreciseTimer keeps the steps close to 80 ms apart.
    frames_.setTimerType(Qt::PreciseTimer);
    connect(&frames_, &QTimer::timeout, this, &SpeechGlowItem::step);
}

double SpeechGlowItem::ringWidth() const {
    return SpeechGlow::ringWidth(shownLevel_, reduceMotion_);
}

void SpeechGlowItem::setColor(const QColor& color) {
    if (color != color_) {
        color_ = color;
        emit appearanceChanged();
        update();
    }
}

void SpeechGlowItem::setDiameter(double diameter) {
    if (diameter != diameter_) {
        diameter_ = diameter;
        emit appearanceChanged();
        update();
    }
}

void SpeechGlowItem::setReduceMotion(bool reduceMotion) {
    if (reduceMotion != reduceMotion_) {
        reduceMotion_ = reduceMotion;
        emit appearanceChanged();
        // Switching to reduced motion ends any easing and shows the target at once.
        if (reduceMotion_) {
            frames_.stop();
            show(level_);
        }
        update();
    }
}

void SpeechGlowItem::setLevel(double level) {
    // Clamped first, so a value that clamps to the current level changes nothing.
    level = std::clamp(level, 0.0, 1.0);
    if (level == level_) {
        return;
    }
    level_ = level;
    emit levelChanged();
    if (reduceMotion_) {
        show(level_);
        return;
    }
    // A new level in the middle of an easing starts from where the glow is drawn now, so the drawn
    // level never jumps back.
    easingFrom_ = shownLevel_;
    easingClock_.start();
    if (!frames_.isActive()) {
        frames_.start();
    }
}

void SpeechGlowItem::step() {
    // Example: 40 ms in, progress is 0.25. At 160 ms or later it is 1, the target is drawn exactly
    // and the timer stops.
    const double progress =
        std::min(1.0, static_cast<double>(easingClock_.elapsed()) / kEasingMilliseconds);
    show(easingFrom_ + (level_ - easingFrom_) * easing_.valueForProgress(progress));
    if (progress >= 1) {
        frames_.stop();
    }
}

void SpeechGlowItem::show(double level) {
    if (level == shownLevel_) {
        return;
    }
    shownLevel_ = level;
    emit shownLevelChanged();
    update();
}

void SpeechGlowItem::paint(QPainter* painter) {
    // A level of 0 draws nothing at all.
    if (shownLevel_ <= 0 || diameter_ <= 0) {
        return;
    }
    const double ring = ringWidth();
    const double outer = diameter_ / 2 + ring;
    // Example: diameter 100 and ring 15 give outer 65 and inner 49, so the solid colour ends at
    // 49/65 of the radius and fades to clear at 1.
    const double inner = std::max(0.0, diameter_ / 2 - 1);
    const QPointF centre = boundingRect().center();
    QRadialGradient gradient(centre, outer);
    QColor start = color_;
    // Opacity peaks at 0.34 at level 1.
    start.setAlphaF(static_cast<float>(SpeechGlow::kPeakOpacity * shownLevel_));
    QColor end = color_;
    end.setAlphaF(0);
    gradient.setColorAt(inner / outer, start);
    gradient.setColorAt(1, end);
    // Inside the starting radius the gradient keeps its first colour.
    gradient.setColorAt(0, start);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    painter->drawEllipse(centre, outer, outer);
}

}  // namespace voicedock::ui
