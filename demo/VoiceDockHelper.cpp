#include "VoiceDockHelper.h"

#include <QJsonDocument>

VoiceDockHelper::VoiceDockHelper(QString program, QObject* parent)
    : QObject(parent), program_(std::move(program)) {
    // Its diagnostics (QT_LOGGING_RULES, off by default) go to our own standard error.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&process_, &QProcess::readyReadStandardOutput, this, &VoiceDockHelper::readLines);
    connect(&process_, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) {
                emit finished(status == QProcess::NormalExit ? exitCode : -1);
            });
}

VoiceDockHelper::~VoiceDockHelper() {
    // QProcess kills a child it still holds; the helper deserves the chance to tell the voice
    // service that the call is over (it takes at most about 3 s).
    if (running()) {
        process_.closeWriteChannel();
        process_.waitForFinished(5000);
    }
}

void VoiceDockHelper::start(const QJsonObject& launch) {
    // No arguments: everything the helper needs is in the launch line. The launch line holds
    // the access token, so unlike later lines it is not shown in the demo's log.
    process_.start(program_, {});
    process_.write(QJsonDocument(launch).toJson(QJsonDocument::Compact) + '\n');
}

void VoiceDockHelper::updateDock(const QJsonObject& dock) {
    writeLine(dock);
}

void VoiceDockHelper::answerTurn(const QString& requestID, const QString& text) {
    // "completed" carries the answer; "failed" or "pending" would tell the agent there is none.
    writeLine({
        {"type", "dm_turn_result"},
        {"request_id", requestID},
        {"state", "completed"},
        {"text", text},
    });
}

void VoiceDockHelper::stop() {
    process_.closeWriteChannel();
}

void VoiceDockHelper::writeLine(const QJsonObject& message) {
    if (!running()) {
        return;
    }
    // One compact JSON object per line: the encoder escapes line feeds inside texts.
    const QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact);
    process_.write(line + '\n');
    emit lineSent(line);
}

void VoiceDockHelper::readLines() {
    while (process_.canReadLine()) {
        const QByteArray line = process_.readLine().trimmed();
        emit lineReceived(line);
        // Exactly these 13 bytes, once: not JSON.
        if (line == "ringback-stop") {
            emit ringbackStopped();
            continue;
        }
        const QJsonObject message = QJsonDocument::fromJson(line).object();
        if (message.value("type").toString() == "dm_turn") {
            emit turnRequested(message.value("request_id").toString(),
                               message.value("text").toString());
        }
    }
}
