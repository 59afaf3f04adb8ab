#pragma once

#include "async/Clock.h"
#include "async/ManualScheduler.h"

#include <functional>

namespace voicedock::peer::testing {

// Serves a ManualScheduler on the boot clock's real time, so that jobs, timers and the posts
// of GStreamer's threads run as the production loop would run them. Every wait is bounded.
class RealTimeLoop {
  public:
    RealTimeLoop() : scheduler_(async::BootClock::now()) {}

    async::ManualScheduler& scheduler() { return scheduler_; }

    // Runs until `done` holds (checked after every turn) or `limit` has passed; gives `done`.
    bool runUntil(const std::function<bool()>& done, async::Duration limit);
    void runFor(async::Duration duration);

  private:
    async::ManualScheduler scheduler_;
};

}  // namespace voicedock::peer::testing
