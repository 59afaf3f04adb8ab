/*
 * Paints an image into a circle that covers the item. setImage stores the source and drops the
 * cached scaled copy. paint rescales only when that cache no longer fits the item, then centres it
 * and clips it to the item's ellipse.
 */
#include "ui/PortraitImage.h"

#include <QPainter>
#include <QPainterPath>

namespace voicedock::ui {

PortraitImage::PortraitImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void PortraitImage::setImage(const QImage& image) {
    image_ = image;
    // Clearing the cache makes the next paint scale the new image.
    scaled_ = {};
    emit imageChanged();
    update();
}

void PortraitImage::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    const QSize target = QSizeF(width(), height()).toSize();
    // The cache is reused while it covers the target and matches it along one side, as a
    // KeepAspectRatioByExpanding result does. Example: a 400x300 image in a 100x100 item scales to
    // 133x100.
    if (scaled_.isNull() ||
        !(scaled_.size().width() >= target.width() && scaled_.size().height() >= target.height() &&
          (scaled_.width() == target.width() || scaled_.height() == target.height()))) {
        scaled_ = image_.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    QPainterPath circle;
    circle.addEllipse(boundingRect());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(circle);
    // The overflowing side gets a negative offset to centre it, for example (100 - 133) / 2 =
    // -16.5 in x.
    const QPointF corner((width() - scaled_.width()) / 2, (height() - scaled_.height()) / 2);
    painter->drawImage(corner, scaled_);
}

}  // namespace voicedock::ui
