#include "app/AbsentWindowServer.h"
#include "app/CallDiagnostics.h"
#include "app/CallWindow.h"
#include "app/DiagnosticHttpClient.h"
#include "app/DiagnosticLog.h"
#include "app/DiagnosticPeerFactory.h"
#include "app/Diagnostics.h"
#include "app/DisplayLoss.h"
#include "app/ProcessSignals.h"
#include "app/VoicePanel.h"
#include "async/QtScheduler.h"
#include "audio/pulse/PulseConnection.h"
#include "call/pulse/PulseMicrophonePermission.h"
#include "call/qt/QSettingsUserDefaults.h"
#include "copy/PreferredLanguages.h"
#include "copy/ResourceBundle.h"
#include "dock/x11/X11WindowServer.h"
#include "front/qt/QtHttpClient.h"
#include "host/HostLineReader.h"
#include "host/HostWriter.h"
#include "host/Launch.h"
#include "host/LineReader.h"
#include "peer/gst/NativePeerFactory.h"
#include "ui/QuickBackend.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/prctl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

using namespace voicedock;

namespace {

// Whether an X server answers on $DISPLAY.
bool hasXDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        return false;
    }
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool usable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return usable;
}

// The Qt platform the panel needs, chosen before Qt starts; nothing when the user named one
// in QT_QPA_PLATFORM. The panel follows X11 windows, so X11 while a display answers, even on
// a Wayland session where Qt would pick its Wayland platform (when installed) and the helper
// would see no host window. Without a display Qt's X11 platform would abort: the offscreen
// platform then shows nothing, but the host link and the quit sequence work as always.
const char* chooseQtPlatform() {
    const char* named = std::getenv("QT_QPA_PLATFORM");
    if (named && *named) {
        return nullptr;
    }
    return hasXDisplay() ? "xcb" : "offscreen";
}

}  // namespace

int main() {
    installDiagnostics();
    // A host that stops reading must not end the helper through SIGPIPE; writes just fail.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread starts, so that only the signal descriptor ever sees them.
    const pid_t hostPID = getppid();
    ProcessSignals processSignals(hostPID);
    if (processSignals.hostGone()) {
        return 1;
    }

    // A host that gives up during start-up ends the helper at once, with nothing said.
    LineReader input(STDIN_FILENO);
    input.watch(processSignals.fd(),
                [&processSignals] { return processSignals.take().has_value(); });
    // A host that sends more than the limit is refused at once, not when its line ends.
    auto line = input.readLine(Launch::kMaxLineBytes, LineReader::Overlong::stop);
    input.watch(-1, {});
    if (!line || line->tooLong) {
        return 1;
    }
    // The line holds the bearer token: no core dump and no same-user ptrace from here on.
    ::prctl(PR_SET_DUMPABLE, 0);
    auto launch = Launch::decode(line->text);
    explicit_bzero(line->text.data(), line->text.size());
    line.reset();
    input.forgetReadLines();
    if (!launch) {
        return 1;
    }

    // The helper takes no arguments: Qt gets none of the host's to interpret either.
    const char* platform = chooseQtPlatform();
    // The X11 platform's end is taken over through its GLib event source.
    ::unsetenv("QT_NO_GLIB");
    // And drawing stays on the main thread: drawing with OpenGL on a render thread of its own,
    // Xlib there would meet the X server's end first and exit(1) (or crash, if it is told not
    // to). The panel's one animation steps every 80 ms, little for the main thread.
    ::setenv("QSG_RENDER_LOOP", "basic", 0);
    char programName[] = "voicedock";
    char platformOption[] = "-platform";
    std::string platformName = platform ? platform : "";
    char* argv[] = {programName, platformOption, platformName.data(), nullptr};
    int argc = platform ? 3 : 1;
    QGuiApplication app(argc, argv);
    // The accessory policy: no window of its own in the taskbar or pager, and the helper lives
    // on while its panel is hidden.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ui::selectQuickBackend();

    async::QtScheduler scheduler;
    std::unique_ptr<dock::WindowServer> windows;
    dock::X11WindowServer* x11Windows = nullptr;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto x11 = dock::X11WindowServer::connect();
        x11Windows = x11.get();
        windows = std::move(x11);
    }
    if (!windows) {
        qCInfo(lcDock) << "no X11 window server: the panel stays hidden";
        windows = std::make_unique<AbsentWindowServer>();
    }

    auto pulse = std::make_shared<audio::PulseConnection>();
    const VoiceTrust trust(launch->grant);
    VoiceCall::Environment callEnvironment{
        .scheduler = scheduler,
        .httpClient = std::make_unique<DiagnosticHttpClient>(std::make_unique<QtHttpClient>(trust)),
        .makePeer = diagnosticPeerFactory(gst::makeNativePeerFactory(scheduler, pulse)),
        .requestMicrophone = std::make_unique<PulseMicrophonePermission>(pulse),
        .microphoneDefaults =
            std::make_unique<QSettingsUserDefaults>(QSettingsUserDefaults::standardLocation()),
        .preferredLanguages = preferredLanguages(),
        .bundle = ResourceBundle::main(),
    };

    // The application's terminate request: the delegate may defer it until the call has ended.
    CallWindow* delegate = nullptr;
    const auto requestTermination = [&delegate] {
        if (delegate->applicationShouldTerminate() == CallWindow::TerminateReply::now) {
            QCoreApplication::exit(0);
        }
    };
    dock::WindowServer& windowServer = *windows;
    // One queue for every line to the host, kept here so that what is left of it can still
    // go out at exit.
    const HostWriter writer(STDOUT_FILENO);
    CallWindow controller(
        std::move(launch->grant), launch->dock, hostPID,
        {
            .call = std::move(callEnvironment),
            .writer = writer,
            .windows = windowServer,
            .makePanel =
                [&scheduler, &windowServer](std::shared_ptr<VoiceCall> call,
                                            ui::VoiceHostStyle& style,
                                            std::function<void()> close) {
                    return std::make_unique<VoicePanel>(std::move(call), scheduler, style,
                                                        std::move(close), windowServer);
                },
            .requestTermination = requestTermination,
            .cadence = x11Windows ? CallWindow::kReportedCadence : CallWindow::Cadence{},
        });
    delegate = &controller;
    // The window server's reports, read on our own connection: what it selects there cannot
    // disturb the event masks Qt keeps on its own, nor wait for Qt's event thread.
    std::unique_ptr<QSocketNotifier> windowReports;
    if (x11Windows) {
        windowReports =
            std::make_unique<QSocketNotifier>(x11Windows->eventDescriptor(), QSocketNotifier::Read);
        QObject::connect(windowReports.get(), &QSocketNotifier::activated,
                         [&controller, x11Windows, notifier = windowReports.get()] {
                             controller.windowsChanged();
                             // A connection in error stays readable: not a loop of wake-ups.
                             if (!x11Windows->connected()) {
                                 notifier->setEnabled(false);
                             }
                         });
    }
    const CallDiagnostics diagnostics(controller.call(), scheduler);
    // The host's death ends the input as closing it would.
    processSignals.deliver([&controller, &requestTermination](ProcessSignals::Kind kind) {
        if (kind == ProcessSignals::Kind::hostDeath) {
            controller.quit();
        } else {
            requestTermination();
        }
    });

    HostLineReader reader(std::move(input), scheduler, controller);
    QTimer::singleShot(0, &app, [&controller] { controller.applicationDidFinishLaunching(); });

    // The process's end: what is still queued for the host gets what is left of the end
    // window, then the process ends without unwinding around the reader, which may still be
    // blocked in read(2) on a pipe the host keeps open.
    const auto finish = [&writer, &controller, &scheduler](int status) {
        writer.flushUntil(controller.quitStart().value_or(scheduler.now()) +
                          CallWindow::kEndWindow);
        DiagnosticLog::standardError().flush();
        ::_exit(status);
    };
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        DisplayLoss::watch([&controller, &finish] {
            if (lcCall().isInfoEnabled()) {
                DiagnosticLog::standardError().write("voicedock.call",
                                                     "the X server has gone: quitting");
            }
            controller.quit();
            // Until the quit sequence asks the application to terminate; at once if it has.
            QEventLoop rest;
            rest.exec();
            finish(0);
        });
    }

    finish(QGuiApplication::exec());
}
