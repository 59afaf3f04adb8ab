/*
 * Draws a 256-pixel square filled with a diagonal two-colour gradient, with the agent's first
 * letter uppercased in bold white at half the side's height, then encodes it as JPEG into an
 * in-memory buffer.
 */
#include "Portrait.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

QByteArray portraitJPEG(const QString& agentName) {
    constexpr int kSide = 256;
    QImage image(kSide, kSide, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, kSide, kSide);
    background.setColorAt(0, QColor(0x3b, 0x6e, 0xd8));
    background.setColorAt(1, QColor(0x8e, 0x4b, 0xc9));
    painter.fillRect(image.rect(), background);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(kSide / 2);
    font.setBold(true);
    painter.setFont(font);
    // An empty name gives an empty string, so only the gradient is drawn.
    painter.drawText(image.rect(), Qt::AlignCenter, agentName.left(1).toUpper());
    painter.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The painter has already ended, so the saved image holds the finished drawing.
    image.save(&buffer, "JPEG", 90);
    return bytes;
}
