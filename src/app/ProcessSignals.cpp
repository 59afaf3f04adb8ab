/*
 * Turns termination requests and the death of the host into values read from one non-blocking
 * signal descriptor. Before the Qt loop exists, take() polls it. Once deliver() has run, a
 * QSocketNotifier pushes each arrival to the handler. Both paths share readOne, which decides what
 * an arrival means. The constructor must run before any thread starts, so that every later thread
 * inherits the blocked mask.
 */
#include "app/ProcessSignals.h"

#include "app/Diagnostics.h"

#include <QSocketNotifier>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace voicedock {

namespace {

// A signal of its own, so that a parent-death report is never taken for a request to
// terminate (it may come while the host lives on).
int hostDeathSignal() {
    return SIGRTMIN;
}

sigset_t watchedSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, hostDeathSignal());
    return set;
}

}  // namespace

ProcessSignals::ProcessSignals(pid_t hostPID) : hostPID_(hostPID) {
    const sigset_t set = watchedSet();
    // Blocked first: a signal left unblocked would take its default action instead of waiting on
    // the descriptor.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    ::prctl(PR_SET_PDEATHSIG, hostDeathSignal());
}

ProcessSignals::~ProcessSignals() {
    // Reset before the close, so the notifier never watches a descriptor already closed.
    notifier_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool ProcessSignals::hostGone() const {
    return ::getppid() != hostPID_;
}

bool ProcessSignals::readOne(std::optional<Kind>& counts) {
    // Left empty when the arrival means nothing, so the caller gets true with no kind and keeps
    // reading.
    counts.reset();
    signalfd_siginfo info{};
    for (;;) {
        const ssize_t got = ::read(fd_, &info, sizeof info);
        // EINTR is retried; EAGAIN from the empty non-blocking descriptor ends the drain with
        // false.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != static_cast<ssize_t>(sizeof info)) {
            return false;
        }
        break;
    }
    if (static_cast<int>(info.ssi_signo) == hostDeathSignal()) {
        // If only the parent's starting thread ended, getppid() still equals hostPID_: the signal
        // is consumed but not counted.
        if (hostGone()) {
            qCInfo(lcCall) << "the host process has ended";
            counts = Kind::hostDeath;
        }
        return true;
    }
    qCInfo(lcCall) << "termination requested by signal" << info.ssi_signo;
    counts = Kind::termination;
    return true;
}

std::optional<ProcessSignals::Kind> ProcessSignals::take() {
    std::optional<Kind> first;
    std::optional<Kind> counts;
    // Drains everything pending. For example, a death signal that does not count followed by
    // SIGTERM still yields termination.
    while (fd_ >= 0 && readOne(counts)) {
        if (!first) {
            first = counts;
        }
    }
    return first;
}

void ProcessSignals::deliver(std::function<void(Kind)> handle) {
    handle_ = std::move(handle);
    if (fd_ < 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { readPending(); });
}

void ProcessSignals::readPending() {
    std::optional<Kind> counts;
    while (readOne(counts)) {
        if (counts) {
            handle_(*counts);
        }
    }
}

}  // namespace voicedock
