#include "app/DisplayLoss.h"

#include "app/DiagnosticLog.h"
#include "app/Diagnostics.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <dlfcn.h>
#include <glib.h>
#include <pthread.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace voicedock {

namespace {

struct Watch {
    xcb_connection_t* connection = nullptr;
    GSource* source = nullptr;
    pthread_t mainThread{};
    std::function<void()> leave;
    bool left = false;
    QLoggingCategory::CategoryFilter previousFilter = nullptr;
};

Watch& watched() {
    static Watch watch;
    return watch;
}

// The source of the main context whose dispatch function lives in Qt's X11 platform
// library: the one that reads X events and checks the connection. Sources are numbered
// from 1 in the order they were attached; a probe gives the next number.
GSource* qtXcbSource() {
    GMainContext* context = g_main_context_default();
    GSource* probe = g_idle_source_new();
    const guint next = g_source_attach(probe, context);
    g_source_destroy(probe);
    g_source_unref(probe);
    for (guint id = 1; id < next; ++id) {
        GSource* source = g_main_context_find_source_by_id(context, id);
        if (!source || !source->source_funcs || !source->source_funcs->dispatch) {
            continue;
        }
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(source->source_funcs->dispatch), &info) != 0 &&
            info.dli_fname && std::strstr(info.dli_fname, "XcbQpa")) {
            return g_source_ref(source);
        }
    }
    return nullptr;
}

// Qt warns on its default category just before it exits; a rule turning that category's
// warnings off must not hide the moment (whether it is shown is the handler's choice).
void keepDefaultWarnings(QLoggingCategory* category) {
    if (const auto previous = watched().previousFilter) {
        previous(category);
    }
    if (std::strcmp(category->categoryName(), "default") == 0) {
        category->setEnabled(QtWarningMsg, true);
    }
}

// From here on, every message of the main thread bypasses the handler (Qt does not call it
// inside itself) and is printed to the stderr stream as it is: only what was asked for may.
void onlyWhatWasAskedFor(QLoggingCategory* category) {
    if (const auto previous = watched().previousFilter) {
        previous(category);
    }
    if (std::strncmp(category->categoryName(), "voicedock.", 10) != 0 &&
        !lcToolkit().isInfoEnabled()) {
        for (const QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg}) {
            category->setEnabled(type, false);
        }
    }
}

// What Qt then writes to stderr goes to the DiagnosticLog instead, a line at a time: stamped,
// and never waited for.
ssize_t writeToLog(void* /*cookie*/, const char* data, std::size_t size) {
    static std::string pending;
    pending.append(data, size);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        DiagnosticLog::standardError().write("voicedock", std::string_view(pending).substr(0, end));
        pending.erase(0, end + 1);
    }
    return static_cast<ssize_t>(size);
}

void redirectStandardErrorStream() {
    FILE* log =
        fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, writeToLog, nullptr, nullptr});
    if (log) {
        std::setvbuf(log, nullptr, _IOLBF, 0);
        // glibc's stderr is an ordinary variable, there to be set.
        stderr = log;
    }
}

void observe(QtMsgType /*type*/, const char* /*category*/) {
    Watch& watch = watched();
    if (watch.left || !pthread_equal(pthread_self(), watch.mainThread) ||
        xcb_connection_has_error(watch.connection) == 0) {
        return;
    }
    watch.left = true;
    g_source_destroy(watch.source);
    QLoggingCategory::installFilter(onlyWhatWasAskedFor);
    redirectStandardErrorStream();
    watch.leave();
}

}  // namespace

bool DisplayLoss::watch(std::function<void()> leave) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Watch& watch = watched();
    watch.connection = x11 ? x11->connection() : nullptr;
    watch.source = watch.connection ? qtXcbSource() : nullptr;
    if (!watch.source) {
        qCInfo(lcDock) << "the X server's loss cannot be taken over: Qt ends the process then";
        return false;
    }
    watch.mainThread = pthread_self();
    watch.leave = std::move(leave);
    watch.previousFilter = QLoggingCategory::installFilter(keepDefaultWarnings);
    observeQtMessages(observe);
    return true;
}

}  // namespace voicedock
