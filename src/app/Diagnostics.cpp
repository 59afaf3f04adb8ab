#include "app/Diagnostics.h"

#include <unistd.h>

#include <string>

namespace voicedock {

// Info messages only: a category's default of "warning" keeps each of them off until a rule
// turns it on.
Q_LOGGING_CATEGORY(lcCall, "voicedock.call", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPeer, "voicedock.peer", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFront, "voicedock.front", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDock, "voicedock.dock", QtWarningMsg)
Q_LOGGING_CATEGORY(lcContent, "voicedock.content", QtWarningMsg)

namespace {

void writeToStandardError(QtMsgType, const QMessageLogContext& context, const QString& message) {
    std::string line;
    if (context.category && std::string_view(context.category) != "default") {
        line += context.category;
        line += ": ";
    }
    line += message.toStdString();
    line += '\n';
    // One write per line, so that lines from other threads never interleave inside one.
    static_cast<void>(::write(STDERR_FILENO, line.data(), line.size()));
}

}  // namespace

void installStandardErrorLogging() {
    qInstallMessageHandler(writeToStandardError);
}

}  // namespace voicedock
