#include "app/Diagnostics.h"

#include "app/DiagnosticLog.h"

#include <glib.h>
#include <gst/gst.h>

#include <atomic>
#include <string>
#include <string_view>

namespace voicedock {

// Info messages only: a category's default of "warning" keeps each of them off until a rule
// turns it on.
Q_LOGGING_CATEGORY(lcCall, "voicedock.call", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPeer, "voicedock.peer", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFront, "voicedock.front", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDock, "voicedock.dock", QtWarningMsg)
Q_LOGGING_CATEGORY(lcContent, "voicedock.content", QtWarningMsg)
Q_LOGGING_CATEGORY(lcToolkit, "voicedock.toolkit", QtWarningMsg)

namespace {

constexpr std::string_view kToolkit = "voicedock.toolkit";

std::atomic<void (*)(QtMsgType, const char*)> qtObserver{nullptr};

std::string_view trimmedEnd(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

void writeToolkit(std::string_view source, std::string_view message) {
    if (!lcToolkit().isInfoEnabled()) {
        return;
    }
    message = trimmedEnd(message);
    std::string text = "[";
    text.append(source);
    text += "] ";
    text.append(message);
    // A library's message may hold line ends; the log's lines may not.
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    DiagnosticLog::standardError().write(kToolkit, text);
}

void handleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const char* category = context.category ? context.category : "default";
    const std::string_view name(category);
    if (name.starts_with("voicedock.")) {
        DiagnosticLog::standardError().write(name, message.toStdString());
    } else {
        writeToolkit(name == "default" ? "qt" : name, message.toStdString());
    }
    // Last: an observer may end the process without returning.
    if (const auto observe = qtObserver.load()) {
        observe(type, category);
    }
}

GLogWriterOutput writeGLibMessage(GLogLevelFlags level,
                                  const GLogField* fields,
                                  gsize count,
                                  gpointer /*data*/) {
    const char* domain = nullptr;
    std::string_view text;
    for (gsize i = 0; i < count; ++i) {
        const std::string_view key(fields[i].key);
        if (key == "GLIB_DOMAIN") {
            domain = static_cast<const char*>(fields[i].value);
        } else if (key == "MESSAGE") {
            text = fields[i].length < 0
                       ? std::string_view(static_cast<const char*>(fields[i].value))
                       : std::string_view(static_cast<const char*>(fields[i].value),
                                          static_cast<std::size_t>(fields[i].length));
        }
    }
    // Debug and info messages only when G_MESSAGES_DEBUG asks for them, as GLib's own writer.
    if (!g_log_writer_default_would_drop(level, domain)) {
        std::string source = "glib";
        if (domain) {
            source += ' ';
            source += domain;
        }
        writeToolkit(source, text);
    }
    return G_LOG_WRITER_HANDLED;
}

void printGLib(const gchar* text) {
    writeToolkit("glib", text ? text : "");
}

void logGStreamer(GstDebugCategory* category,
                  GstDebugLevel level,
                  const gchar* /*file*/,
                  const gchar* /*function*/,
                  gint /*line*/,
                  GObject* /*object*/,
                  GstDebugMessage* message,
                  gpointer /*data*/) {
    if (!lcToolkit().isInfoEnabled()) {
        return;
    }
    std::string source = "gstreamer ";
    source += gst_debug_category_get_name(category);
    source += ' ';
    // Padded to one width by GStreamer.
    source += trimmedEnd(gst_debug_level_get_name(level));
    const gchar* text = gst_debug_message_get(message);
    writeToolkit(source, text ? text : "");
}

}  // namespace

void installDiagnostics() {
    DiagnosticLog::standardError();
    qInstallMessageHandler(handleQtMessage);
    g_log_set_writer_func(writeGLibMessage, nullptr, nullptr);
    // g_print would write into the host's line protocol on standard output.
    g_set_print_handler(printGLib);
    g_set_printerr_handler(printGLib);
    // Before gst_init, so that its own writer to standard error is never added.
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_add_log_function(logGStreamer, nullptr, nullptr);
}

void observeQtMessages(void (*observe)(QtMsgType type, const char* category)) {
    qtObserver.store(observe);
}

}  // namespace voicedock
