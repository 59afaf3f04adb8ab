#pragma once

#include <QLoggingCategory>

namespace voicedock {

// The helper's diagnostics, all off by default; a host developer turns them on with
// QT_LOGGING_RULES (for example "voicedock.*=true"). They go to standard error. None of them
// ever carries the access token, the trust anchor or the grant; the words of the call
// (captions, turn texts) go only to voicedock.content.
Q_DECLARE_LOGGING_CATEGORY(lcCall)
Q_DECLARE_LOGGING_CATEGORY(lcPeer)
Q_DECLARE_LOGGING_CATEGORY(lcFront)
Q_DECLARE_LOGGING_CATEGORY(lcDock)
Q_DECLARE_LOGGING_CATEGORY(lcContent)

// Sends Qt's messages to standard error as "category: message" lines, whatever logging
// backend the Qt build prefers.
void installStandardErrorLogging();

}  // namespace voicedock
