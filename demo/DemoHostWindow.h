#pragma once

#include "VoiceDockHelper.h"

#include <QFrame>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

// A stand-in for a host application: a chat on the left and, on the right, the dock area that
// voicedock's panel covers during a call. The panel is the helper's own window, laid over the
// dock; the host only says where the dock is and answers the turns.
class DemoHostWindow : public QWidget {
    Q_OBJECT

  public:
    // `grant`: the launch line's grant members (service, session, token, agent...); the dock
    // is added at each call.
    DemoHostWindow(const QString& helperProgram, QJsonObject grant);

    void call();
    int helperExitStatus() const { return helperExitStatus_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Where the dock area is in this window's client area.
    QRect dockGeometry() const;
    // The dock in the host's viewport (this window's client area), with the host's colours
    // and corners, and whether something of the host covers it.
    QJsonObject dock() const;
    void sendDockIfChanged();
    void setCovered(bool covered);
    void answer(const QString& requestID, const QString& text);
    void helperFinished(int exitStatus);
    // A line of the conversation, and a line about the call.
    void note(const QString& who, const QString& text);
    void noteEvent(const QString& text);

    QJsonObject grant_;
    VoiceDockHelper helper_;
    QListWidget* chat_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* callButton_ = nullptr;
    QPushButton* coverButton_ = nullptr;
    QFrame* dockArea_ = nullptr;
    QFrame* cover_ = nullptr;
    QJsonObject sentDock_;
    int helperExitStatus_ = 0;
    bool quitting_ = false;
};
