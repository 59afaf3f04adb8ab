/*
 * Keeps user defaults as text values in an INI file through QSettings; each write or removal is
 * synced to disk before the call returns, so the file reflects it at once.
 */
#include "call/qt/QSettingsUserDefaults.h"

#include <QMetaType>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QVariant>

namespace voicedock {

namespace {

QString qtText(std::string_view text) {
    // The length is passed explicitly because a string_view need not end in NUL.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QSettingsUserDefaults::QSettingsUserDefaults(const std::filesystem::path& file)
    : settings_(std::make_unique<QSettings>(QString::fromStdString(file.string()),
                                            QSettings::IniFormat)) {
    // A write replaces the whole file in one rename, never in place.
    settings_->setAtomicSyncRequired(true);
}

QSettingsUserDefaults::~QSettingsUserDefaults() = default;

std::filesystem::path QSettingsUserDefaults::standardLocation() {
    const QString directory =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Sits directly under the generic config location, not in an application subdirectory.
    return std::filesystem::path(directory.toStdString()) / "org.voicedock.helper.ini";
}

std::optional<std::string> QSettingsUserDefaults::string(std::string_view key) const {
    const QVariant value = settings_->value(qtText(key));
    // A missing key, or a value Qt does not read back as a string, gives nothing.
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

void QSettingsUserDefaults::setString(std::string_view key, std::string_view value) {
    settings_->setValue(qtText(key), qtText(value));
    settings_->sync();
}

void QSettingsUserDefaults::remove(std::string_view key) {
    settings_->remove(qtText(key));
    settings_->sync();
}

}  // namespace voicedock
