#include "async/QtScheduler.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace voicedock::async {

namespace {

itimerspec absoluteTimerSpec(std::optional<Instant> deadline) {
    itimerspec timer{};
    if (deadline) {
        using namespace std::chrono;
        // An all-zero value would disarm the timer; a deadline at the origin is long past anyway.
        const auto since = std::max(deadline->time_since_epoch(), nanoseconds(1));
        timer.it_value.tv_sec = static_cast<time_t>(duration_cast<seconds>(since).count());
        timer.it_value.tv_nsec = static_cast<long>((since % seconds(1)).count());
    }
    return timer;
}

}  // namespace

QtScheduler::QtScheduler()
    : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      timerFd_(timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (wakeFd_ < 0 || timerFd_ < 0) {
        throw std::runtime_error("QtScheduler: cannot create event descriptors");
    }
    wakeNotifier_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
    QObject::connect(wakeNotifier_.get(), &QSocketNotifier::activated, [this] { servePosted(); });
    timerNotifier_ = std::make_unique<QSocketNotifier>(timerFd_, QSocketNotifier::Read);
    QObject::connect(timerNotifier_.get(), &QSocketNotifier::activated, [this] { serveTimers(); });
}

QtScheduler::~QtScheduler() {
    discardAll();
    wakeNotifier_.reset();
    timerNotifier_.reset();
    close(wakeFd_);
    close(timerFd_);
}

void QtScheduler::wake() {
    const std::uint64_t one = 1;
    // A full counter still leaves the descriptor readable, so a failed write loses nothing.
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
}

void QtScheduler::servePosted() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = read(wakeFd_, &count, sizeof count);
    runPosted();
    if (hasPosted()) {
        wake();
    }
}

void QtScheduler::serveTimers() {
    std::uint64_t expirations = 0;
    [[maybe_unused]] const auto got = read(timerFd_, &expirations, sizeof expirations);
    // Only what is due now: a timer that keeps re-arming itself for "now" waits for the next turn.
    const Instant time = now();
    while (runOneDueTimer(time)) {
    }
    // The descriptor is one-shot: arm it afresh even when nothing turned out to be due.
    armedFor_.reset();
    deadlinesChanged();
}

void QtScheduler::deadlinesChanged() {
    const auto earliest = earliestDeadline();
    if (earliest == armedFor_ || timerFd_ < 0) {
        return;
    }
    armedFor_ = earliest;
    const itimerspec timer = absoluteTimerSpec(earliest);
    timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &timer, nullptr);
}

}  // namespace voicedock::async
