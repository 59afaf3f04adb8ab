#pragma once

#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QString>

// The host's side of voicedock's pipes: starts the helper as a child of this process, writes
// its launch line, and then exchanges one JSON line at a time with it. This is the part of the
// demo a host application would copy.
class VoiceDockHelper : public QObject {
    Q_OBJECT

  public:
    explicit VoiceDockHelper(QString program, QObject* parent = nullptr);
    // Stops the helper as stop() does, and waits for it.
    ~VoiceDockHelper() override;

    // Starts the helper and writes `launch` (the grant's members, with the dock under "dock")
    // as its first line. The helper must be a direct child: it looks for the host's window
    // among the windows of its parent process.
    void start(const QJsonObject& launch);
    bool running() const { return process_.state() != QProcess::NotRunning; }

    // The dock object itself (not wrapped in "dock"), whenever its geometry, chrome or
    // blocked flag changes.
    void updateDock(const QJsonObject& dock);
    // Answers a turn request with what the agent is to say.
    void answerTurn(const QString& requestID, const QString& text);

    // Closes the helper's standard input: it ends the call, tells the voice service, and
    // exits with status 0 within a few seconds. finished() follows.
    void stop();

  signals:
    // The user said something the agent hands to the host.
    void turnRequested(const QString& requestID, const QString& text);
    // The ringing is over (the call connected, or ended before it could): the host stops any
    // ringing tone it plays.
    void ringbackStopped();
    // Every line in either direction after the launch line, for the demo's log.
    void lineSent(const QByteArray& line);
    void lineReceived(const QByteArray& line);
    // The helper is gone; status 1 means it refused the launch line.
    void finished(int exitStatus);

  private:
    void writeLine(const QJsonObject& message);
    void readLines();

    QString program_;
    QProcess process_;
};
