#pragma once

#include "ui/CaptionFollowing.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace voicedock::ui {

// CaptionFollowing for the caption list in QML: each event returns whether to scroll to the
// end now.
class CaptionFollowingState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CaptionFollowing)
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)

  public:
    explicit CaptionFollowingState(QObject* parent = nullptr);

    bool following() const { return state_.following(); }

    Q_INVOKABLE bool appeared(double viewportHeight);
    Q_INVOKABLE bool viewportResized(double viewportHeight);
    Q_INVOKABLE void boundsReported(double top, double bottom);
    Q_INVOKABLE bool lastCaptionRevised() const;
    Q_INVOKABLE bool jumpPressed();

  signals:
    void followingChanged();

  private:
    template <typename Event>
    auto changing(Event&& event);

    CaptionFollowing state_;
};

}  // namespace voicedock::ui
