#pragma once

#include "async/Scheduler.h"

namespace voicedock::async {

// Virtual time for tests: nothing runs until the test says so, and time moves only through
// `advance`. Timers run at their own deadlines, in order, with `now()` reading that deadline.
class ManualScheduler final : public Scheduler {
  public:
    explicit ManualScheduler(Instant start = Instant(std::chrono::hours(24)));
    ~ManualScheduler() override;

    Instant now() const override { return now_; }

    // Runs posted tasks and timers that are due now until none is left.
    void runUntilIdle();
    // Moves time forward by `delay`, running everything that falls due on the way.
    void advance(Duration delay);
    void advanceTo(Instant time);

    bool idle() const { return !hasPosted() && !earliestDeadline(); }
    std::optional<Instant> nextDeadline() const { return earliestDeadline(); }

  private:
    void wake() override {}

    Instant now_;
};

}  // namespace voicedock::async
