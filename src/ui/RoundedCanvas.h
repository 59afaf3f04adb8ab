#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>

namespace voicedock::ui {

// A filled rectangle whose chosen corners are rounded with one radius: the panel's background,
// shaped like the host's dock on a transparent window. Drawn with QPainter, so that it renders
// with every Qt Quick backend, the software one included.
class RoundedCanvas : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY shapeChanged)
    // 1 top-left, 2 top-right, 4 bottom-right, 8 bottom-left.
    Q_PROPERTY(int maskedCorners READ maskedCorners WRITE setMaskedCorners NOTIFY shapeChanged)

  public:
    explicit RoundedCanvas(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    double radius() const { return radius_; }
    int maskedCorners() const { return maskedCorners_; }
    void setColor(const QColor& color);
    void setRadius(double radius);
    void setMaskedCorners(int corners);

    void paint(QPainter* painter) override;

  signals:
    void shapeChanged();

  private:
    QColor color_;
    double radius_ = 0;
    int maskedCorners_ = 0;
};

}  // namespace voicedock::ui
