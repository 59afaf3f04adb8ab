/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call of quit on the Qt event loop: the handler writes
 * one byte into a non-blocking pipe, and a notifier on the read end drains it and calls quit.
 */
#include "QuitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace {

// The handler may only write(2); the Qt loop does the rest when the pipe turns readable.
int signalPipe = -1;

void onSignal(int) {
    const char byte = 1;
    static_cast<void>(::write(signalPipe, &byte, 1));
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> quit) {
    // If the pipe fails, no handler is installed and the signals keep their default action.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    signalPipe = pipe_[1];
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this, quit = std::move(quit)] {
        char bytes[16];
        // Draining every pending byte lets several quick signals give one quit call per wakeup.
        while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
        }
        quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

QuitSignals::~QuitSignals() {
    // Defaults come back before the pipe closes, so the handler never writes to a closed end.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        std::signal(signal, SIG_DFL);
    }
    notifier_.reset();
    for (const int end : pipe_) {
        if (end >= 0) {
            ::close(end);
        }
    }
}
