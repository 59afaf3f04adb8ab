#include "DemoHostWindow.h"

#include "DemoAnswers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QTextStream>
#include <QVBoxLayout>

namespace {

constexpr int kDockWidth = 360;
constexpr double kDockRadius = 12;

QString cssColor(const QColor& color) {
    return QString("rgb(%1, %2, %3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

// The demo's own log of the protocol, on standard output.
void print(const QString& line) {
    QTextStream(stdout) << line << Qt::endl;
}

}  // namespace

DemoHostWindow::DemoHostWindow(const QString& helperProgram, QJsonObject grant)
    : grant_(std::move(grant)), helper_(helperProgram) {
    setWindowTitle("voicedock demo host");
    resize(1000, 680);

    // Widgets and layouts belong to their parents, as everywhere in Qt.
    chat_ = new QListWidget;
    chat_->setWordWrap(true);
    status_ = new QLabel;
    callButton_ = new QPushButton("Call " + grant_.value("agent_name").toString());
    coverButton_ = new QPushButton("Cover the dock");
    coverButton_->setCheckable(true);
    QHBoxLayout* bar = new QHBoxLayout;
    bar->addWidget(status_, 1);
    bar->addWidget(coverButton_);
    bar->addWidget(callButton_);
    QVBoxLayout* conversation = new QVBoxLayout;
    conversation->addLayout(bar);
    conversation->addWidget(chat_, 1);

    // Empty while the panel is over it; the label shows when the panel is not.
    dockArea_ = new QFrame;
    dockArea_->setFixedWidth(kDockWidth);
    dockArea_->setObjectName("dock");
    dockArea_->setStyleSheet(
        QString("#dock { border: 1px dashed palette(mid); border-radius: %1px; }")
            .arg(kDockRadius));
    QVBoxLayout* dockLayout = new QVBoxLayout(dockArea_);
    QLabel* placeholder = new QLabel("The voice panel goes here during a call.");
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setWordWrap(true);
    dockLayout->addWidget(placeholder);
    // The dock's own moves and resizes (layout changes, window resizes) send dock updates.
    dockArea_->installEventFilter(this);

    QHBoxLayout* columns = new QHBoxLayout(this);
    columns->addLayout(conversation, 1);
    columns->addWidget(dockArea_);

    // Something of the host's own that slides over the dock, as a settings sheet would: the
    // helper is told the dock is blocked and hides its panel until it is uncovered.
    cover_ = new QFrame(this);
    cover_->setAutoFillBackground(true);
    cover_->setFrameShape(QFrame::StyledPanel);
    QVBoxLayout* coverLayout = new QVBoxLayout(cover_);
    QLabel* coverText = new QLabel("A sheet of the host covers the dock.\nThe panel hides.");
    coverText->setAlignment(Qt::AlignCenter);
    coverLayout->addWidget(coverText);
    cover_->hide();

    connect(callButton_, &QPushButton::clicked, this, &DemoHostWindow::call);
    connect(coverButton_, &QPushButton::toggled, this, &DemoHostWindow::setCovered);
    connect(&helper_, &VoiceDockHelper::ringbackStopped, this, [this] {
        status_->setText("Talk to " + grant_["agent_name"].toString());
        noteEvent("The ringing stops.");
    });
    connect(&helper_, &VoiceDockHelper::turnRequested, this, &DemoHostWindow::answer);
    connect(&helper_, &VoiceDockHelper::finished, this, &DemoHostWindow::helperFinished);
    connect(&helper_, &VoiceDockHelper::lineReceived, this,
            [](const QByteArray& line) { print("helper -> host: " + QString::fromUtf8(line)); });
    connect(&helper_, &VoiceDockHelper::lineSent, this,
            [](const QByteArray& line) { print("host -> helper: " + QString::fromUtf8(line)); });
}

void DemoHostWindow::call() {
    if (helper_.running()) {
        return;
    }
    QJsonObject launch = grant_;
    sentDock_ = dock();
    launch["dock"] = sentDock_;
    helper_.start(launch);
    callButton_->setEnabled(false);
    status_->setText("Ringing " + grant_["agent_name"].toString() + "…");
    noteEvent("Calling " + grant_["agent_name"].toString() + ".");
    print("host started voicedock");
}

QRect DemoHostWindow::dockGeometry() const {
    return QRect(dockArea_->mapTo(this, QPoint(0, 0)), dockArea_->size());
}

QJsonObject DemoHostWindow::dock() const {
    // Any unit works as long as the dock and the viewport use the same one; the helper scales
    // the viewport onto the window's client area as it finds it on screen.
    const QRect area = dockGeometry();
    return {
        {"left", area.x()},
        {"top", area.y()},
        {"width", area.width()},
        {"height", area.height()},
        {"viewportWidth", width()},
        {"viewportHeight", height()},
        {"blocked", cover_->isVisible()},
        // The panel takes the host's colours and the dock's rounded corners
        // (top-left, top-right, bottom-right, bottom-left).
        {"chrome",
         QJsonObject{
             {"canvas", cssColor(palette().color(QPalette::Window))},
             {"ink", cssColor(palette().color(QPalette::WindowText))},
             {"radii", QJsonArray{kDockRadius, kDockRadius, kDockRadius, kDockRadius}},
         }},
    };
}

void DemoHostWindow::sendDockIfChanged() {
    cover_->setGeometry(dockGeometry());
    // The helper follows the window on screen by itself, so moving the window needs no line:
    // only a change of the dock inside the viewport, of the colours or of the blocked flag.
    const QJsonObject current = dock();
    if (current != sentDock_ && helper_.running()) {
        sentDock_ = current;
        helper_.updateDock(current);
    }
}

bool DemoHostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dockArea_ &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        sendDockIfChanged();
    }
    return QWidget::eventFilter(watched, event);
}

void DemoHostWindow::setCovered(bool covered) {
    cover_->setGeometry(dockGeometry());
    cover_->setVisible(covered);
    cover_->raise();
    sendDockIfChanged();
}

void DemoHostWindow::answer(const QString& requestID, const QString& text) {
    note("You", text);
    // What the host answers is what the agent says next.
    const QString reply = answerFor(text, grant_["agent_name"].toString());
    helper_.answerTurn(requestID, reply);
    note(grant_["agent_name"].toString(), reply);
}

void DemoHostWindow::helperFinished(int exitStatus) {
    helperExitStatus_ = exitStatus;
    print(QString("voicedock exited with status %1").arg(exitStatus));
    if (quitting_) {
        QApplication::exit(exitStatus);
        return;
    }
    status_->setText(exitStatus == 0   ? "Call ended."
                     : exitStatus == 1 ? "voicedock refused the launch line."
                                       : "voicedock stopped unexpectedly.");
    noteEvent(status_->text());
    callButton_->setEnabled(true);
}

void DemoHostWindow::closeEvent(QCloseEvent* event) {
    if (!helper_.running()) {
        event->accept();
        QApplication::exit(helperExitStatus_);
        return;
    }
    // Closing the helper's standard input ends the call; the demo leaves once the helper has
    // told the service and exited. The hidden window takes the panel with it at once.
    quitting_ = true;
    event->ignore();
    hide();
    helper_.stop();
}

void DemoHostWindow::note(const QString& who, const QString& text) {
    chat_->addItem(who + ": " + text);
    chat_->scrollToBottom();
}

void DemoHostWindow::noteEvent(const QString& text) {
    QListWidgetItem* item = new QListWidgetItem(text, chat_);
    item->setForeground(palette().color(QPalette::PlaceholderText));
    chat_->scrollToBottom();
}
