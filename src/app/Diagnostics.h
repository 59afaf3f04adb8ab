#pragma once

#include <QLoggingCategory>

namespace voicedock {

// The helper's diagnostics, all off by default; a host developer turns them on with
// QT_LOGGING_RULES (for example "voicedock.*=true"). They go to standard error through the
// DiagnosticLog. None of them ever carries the access token, the trust anchor or the grant;
// the words of the call (captions, turn texts) go only to voicedock.content.
Q_DECLARE_LOGGING_CATEGORY(lcCall)
Q_DECLARE_LOGGING_CATEGORY(lcPeer)
Q_DECLARE_LOGGING_CATEGORY(lcFront)
Q_DECLARE_LOGGING_CATEGORY(lcDock)
Q_DECLARE_LOGGING_CATEGORY(lcContent)
// What the libraries underneath say (Qt, GLib, GStreamer): their warnings are for a person
// looking into a fault, not for the host's log.
Q_DECLARE_LOGGING_CATEGORY(lcToolkit)

// Sends every message of Qt, GLib (g_log, g_print, g_printerr) and GStreamer's debug log to
// the DiagnosticLog: the helper's own categories as they are, the libraries' under
// voicedock.toolkit, shown only when it is on. Nothing reaches standard error or standard
// output directly. Call first thing in main: before any library logs, and before GStreamer
// starts.
void installDiagnostics();

// Runs `observe` on every message Qt gives the handler, after it is written: for a platform
// that reports its end through a message (see DisplayLoss).
void observeQtMessages(void (*observe)(QtMsgType type, const char* category));

}  // namespace voicedock
