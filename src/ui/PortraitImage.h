#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QQuickPaintedItem>

namespace voicedock::ui {

// The agent's portrait filling a circle: scaled to cover the item with its aspect kept, smooth
// interpolation, clipped round. Drawn with QPainter, so it needs no shader.
class PortraitImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)

  public:
    explicit PortraitImage(QQuickItem* parent = nullptr);

    QImage image() const { return image_; }
    void setImage(const QImage& image);

    void paint(QPainter* painter) override;

  signals:
    void imageChanged();

  private:
    QImage image_;
    QImage scaled_;
};

}  // namespace voicedock::ui
