/*
 * Fills the item's rectangle with one colour and rounds only the corners whose bits are set in
 * maskedCorners. Each setter stores its value, emits shapeChanged and requests a repaint only when
 * the value differs. paint builds the outline clockwise, with a quarter arc at each rounded
 * corner.
 */
#include "ui/RoundedCanvas.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace voicedock::ui {

namespace {

// Bits of the maskedCorners property, combined with OR; for example, 3 rounds both top corners.
constexpr int kTopLeft = 1;
constexpr int kTopRight = 2;
constexpr int kBottomRight = 4;
constexpr int kBottomLeft = 8;

}  // namespace

RoundedCanvas::RoundedCanvas(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RoundedCanvas::setColor(const QColor& color) {
    if (color != color_) {
        color_ = color;
        emit shapeChanged();
        update();
    }
}

void RoundedCanvas::setRadius(double radius) {
    if (radius != radius_) {
        radius_ = radius;
        emit shapeChanged();
        update();
    }
}

void RoundedCanvas::setMaskedCorners(int corners) {
    if (corners != maskedCorners_) {
        maskedCorners_ = corners;
        emit shapeChanged();
        update();
    }
}

void RoundedCanvas::paint(QPainter* painter) {
    const QRectF box = boundingRect();
    // The radius is held to half the shorter side; for example, radius 20 on a 30x100 item becomes
    // 15. A negative radius becomes 0.
    const double r = std::clamp(radius_, 0.0, std::min(box.width(), box.height()) / 2);
    // With r at 0 every corner is square, whatever the mask.
    const auto rounded = [&](int corner) { return r > 0 && (maskedCorners_ & corner) != 0; };
    QPainterPath path;
    // Clockwise from the top-left corner.
    path.moveTo(box.left(), box.top() + (rounded(kTopLeft) ? r : 0));
    if (rounded(kTopLeft)) {
        // Angles follow QPainterPath: degrees counter-clockwise from three o'clock, so a sweep of
        // -90 turns clockwise. This arc runs from the left edge (180) to the top (90).
        path.arcTo(box.left(), box.top(), 2 * r, 2 * r, 180, -90);
    }
    path.lineTo(box.right() - (rounded(kTopRight) ? r : 0), box.top());
    if (rounded(kTopRight)) {
        path.arcTo(box.right() - 2 * r, box.top(), 2 * r, 2 * r, 90, -90);
    }
    // Each straight edge stops r short of a rounded corner, so it meets the arc's start.
    path.lineTo(box.right(), box.bottom() - (rounded(kBottomRight) ? r : 0));
    if (rounded(kBottomRight)) {
        path.arcTo(box.right() - 2 * r, box.bottom() - 2 * r, 2 * r, 2 * r, 0, -90);
    }
    path.lineTo(box.left() + (rounded(kBottomLeft) ? r : 0), box.bottom());
    if (rounded(kBottomLeft)) {
        path.arcTo(box.left(), box.bottom() - 2 * r, 2 * r, 2 * r, 270, -90);
    }
    path.closeSubpath();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, color_);
}

}  // namespace voicedock::ui
