#include "app/CallWindow.h"
#include "async/QtScheduler.h"
#include "host/HostLineReader.h"
#include "host/HostWriter.h"
#include "host/Launch.h"
#include "host/LineReader.h"

#include <QGuiApplication>
#include <QTimer>

#include <unistd.h>

#include <csignal>

using namespace voicedock;

int main() {
    // A host that stops reading must not end the helper through SIGPIPE; writes just fail.
    std::signal(SIGPIPE, SIG_IGN);

    LineReader input(STDIN_FILENO);
    // A host that sends more than the limit is refused at once, not when its line ends.
    const auto line = input.readLine(Launch::kMaxLineBytes, LineReader::Overlong::stop);
    if (!line || line->tooLong) {
        return 1;
    }
    auto launch = Launch::decode(line->text);
    if (!launch) {
        return 1;
    }

    // The helper takes no arguments: Qt gets none to interpret either.
    int argc = 1;
    char programName[] = "voicedock";
    char* argv[] = {programName, nullptr};
    QGuiApplication app(argc, argv);
    // The accessory policy: the helper has no window of its own in the taskbar or pager and
    // lives on after its panel closes; the panel itself is a frameless tool window.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    async::QtScheduler scheduler;
    CallWindow controller(std::move(launch->grant), launch->dock,
                          static_cast<std::int32_t>(getppid()), scheduler,
                          HostWriter(STDOUT_FILENO));
    HostLineReader reader(std::move(input), scheduler, controller);
    QTimer::singleShot(0, &app, [&controller] { controller.applicationDidFinishLaunching(); });

    const int status = QGuiApplication::exec();
    // The reader may still be blocked in read(2) on a pipe the host keeps open; end the
    // process without unwinding around it.
    ::_exit(status);
}
