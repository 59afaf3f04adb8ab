#include "ui/PortraitJPEG.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace voicedock::ui {

QImage decodePortraitJPEG(std::span<const std::uint8_t> bytes, int side) {
    if (bytes.empty() || side <= 0) {
        return {};
    }
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // Without this, bytes the JPEG reader refuses are offered to every other image plugin.
    reader.setAutoDetectImageFormat(false);
    if (!reader.canRead()) {
        return {};
    }
    const QSize declared = reader.size();
    if (declared.isEmpty() || declared.width() > kPortraitMaximumSide ||
        declared.height() > kPortraitMaximumSide ||
        static_cast<qint64>(declared.width()) * declared.height() > kPortraitMaximumPixels) {
        return {};
    }
    const QSize shown = declared.scaled(side, side, Qt::KeepAspectRatioByExpanding);
    if (shown.width() < declared.width()) {
        reader.setScaledSize(shown);
    }
    // The reader's image owns its pixels: nothing refers to `data` once it returns.
    return reader.read();
}

}  // namespace voicedock::ui
