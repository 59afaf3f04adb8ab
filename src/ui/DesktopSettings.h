#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include <memory>

namespace voicedock::ui {

class GnomeInterfaceSettings;

// The desktop's wishes the panel follows: reduced motion (GNOME's animations switched off) and
// the system's dark scheme. Both are off where the desktop does not say.
class DesktopSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The panel loader makes the desktop settings.")
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)
    Q_PROPERTY(bool prefersDark READ prefersDark WRITE setPrefersDark NOTIFY changed)

  public:
    enum class Source { desktop, fixed };

    // `fixed` reads nothing: both values stay off until set (for tests and measurements).
    explicit DesktopSettings(Source source, QObject* parent = nullptr);
    ~DesktopSettings() override;

    bool reduceMotion() const { return reduceMotion_; }
    bool prefersDark() const { return prefersDark_; }
    void setReduceMotion(bool reduceMotion);
    void setPrefersDark(bool prefersDark);

  signals:
    void changed();

  private:
    void read();

    std::unique_ptr<GnomeInterfaceSettings> gnome_;
    bool reduceMotion_ = false;
    bool prefersDark_ = false;
};

}  // namespace voicedock::ui
