#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>

namespace voicedock::ui {

// The panel's rules as the QML views call them, so that bindings only format: the palette, the
// size rule, the glow's ring and the icons of the system symbols.
class CallRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor destructiveIcon READ destructiveIcon CONSTANT)
    Q_PROPERTY(QColor destructiveBackground READ destructiveBackground CONSTANT)

  public:
    explicit CallRules(QObject* parent = nullptr);

    // {canvas, ink, secondary, fill, signal, errorInk}; a host colour is a colour or undefined.
    Q_INVOKABLE QVariantMap palette(bool dark,
                                    const QString& brand,
                                    const QVariant& hostCanvas,
                                    const QVariant& hostInk) const;
    Q_INVOKABLE bool compact(double height) const;
    Q_INVOKABLE double portraitDiameter(double width,
                                        double height,
                                        bool microphoneSelectionFailed) const;
    Q_INVOKABLE double ringWidth(double level, bool reduceMotion) const;
    // The freedesktop icon name of a system symbol.
    Q_INVOKABLE QString icon(const QString& symbol) const;

    static QColor destructiveIcon();
    static QColor destructiveBackground();
};

}  // namespace voicedock::ui
