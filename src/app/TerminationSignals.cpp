/*
 * Reads SIGTERM, SIGINT and SIGHUP from a signal descriptor on the Qt loop and runs the callback
 * once per signal read. block() must run on the main thread before any thread starts, or the
 * signals take their default action instead of queuing on the descriptor.
 */
#include "app/TerminationSignals.h"

#include "app/Diagnostics.h"

#include <QSocketNotifier>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace voicedock {

namespace {

sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

void TerminationSignals::block() {
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(std::function<void()> onRequest)
    : onRequest_(std::move(onRequest)) {
    const sigset_t set = terminationSet();
    fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    // Without a descriptor no notifier is made, so onRequest never runs while the signals stay
    // blocked.
    if (fd_ < 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { readPending(); });
}

TerminationSignals::~TerminationSignals() {
    notifier_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void TerminationSignals::readPending() {
    signalfd_siginfo info{};
    // Each activation drains every queued signal; EAGAIN or a short read ends it. Two SIGTERMs
    // sent before one read merge into a single arrival.
    for (;;) {
        const ssize_t got = ::read(fd_, &info, sizeof info);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != static_cast<ssize_t>(sizeof info)) {
            return;
        }
        qCInfo(lcCall) << "termination requested by signal" << info.ssi_signo;
        onRequest_();
    }
}

}  // namespace voicedock
