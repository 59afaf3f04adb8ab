#include "app/CallWindow.h"

#include <QCoreApplication>

namespace voicedock {

CallWindow::CallWindow(VoiceGrant grant,
                       DockRect dock,
                       std::int32_t hostPID,
                       async::Scheduler& scheduler,
                       HostWriter writer)
    : grant_(std::move(grant)),
      dock_(std::move(dock)),
      hostPID_(hostPID),
      scheduler_(scheduler),
      writer_(writer) {}

CallWindow::~CallWindow() {
    quitJob_.cancel();
}

void CallWindow::applicationDidFinishLaunching() {}

void CallWindow::receiveCanonicalTurnResult(const CanonicalTurnResult&) {
    // Turn results have nowhere to go until a call controller exists.
}

void CallWindow::updateDock(const DockRect& dock) {
    if (quitting_) {
        return;
    }
    dock_ = dock;
}

void CallWindow::quit() {
    if (quitting_) {
        return;
    }
    quitting_ = true;
    quitJob_ = async::spawn(scheduler_, endThenTerminate(this));
}

async::Task<void> CallWindow::endThenTerminate(CallWindow*) {
    QCoreApplication::exit(0);
    co_return;
}

}  // namespace voicedock
