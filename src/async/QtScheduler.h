#pragma once

#include "async/Scheduler.h"

#include <memory>

class QSocketNotifier;

namespace voicedock::async {

// The production scheduler: serves its queue from the Qt event loop of the thread that
// creates it. Posts from other threads wake the loop through an eventfd; delayed tasks wait
// on a timerfd of the boot clock, so time spent in system sleep counts.
class QtScheduler final : public Scheduler {
  public:
    QtScheduler();  // needs a QCoreApplication
    ~QtScheduler() override;

    Instant now() const override { return BootClock::now(); }

  private:
    void wake() override;
    void deadlinesChanged() override;
    void servePosted();
    void serveTimers();

    int wakeFd_ = -1;
    int timerFd_ = -1;
    std::unique_ptr<QSocketNotifier> wakeNotifier_;
    std::unique_ptr<QSocketNotifier> timerNotifier_;
    std::optional<Instant> armedFor_;
};

}  // namespace voicedock::async
