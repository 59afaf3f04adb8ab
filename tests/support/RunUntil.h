#pragma once

#include "async/Clock.h"
#include "async/ManualScheduler.h"

#include <chrono>
#include <functional>

// Runs a loop until a condition holds. Every wait is bounded; each gives whether `done` holds.
namespace voicedock::testing {

// How a ManualScheduler is served.
enum class Pace {
    // Time jumps from deadline to deadline: nothing waits for the wall clock.
    virtualTime,
    // Time follows the boot clock, so that the posts of GStreamer's and PulseAudio's threads
    // interleave with timers as they would on the production loop. The scheduler must have
    // been made at BootClock::now().
    realTime,
};

// Serves `scheduler` until `done` holds (checked after every turn) or `limit` has passed.
bool runUntil(async::ManualScheduler& scheduler,
              const std::function<bool()>& done,
              async::Duration limit,
              Pace pace = Pace::virtualTime);

// Serves the Qt event loop of this thread until `done` holds or `limit` has passed. Needs a
// QCoreApplication; defined in voicedock_test_support_qt.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace voicedock::testing
