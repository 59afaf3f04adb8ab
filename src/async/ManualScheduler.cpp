/*
 * Serves the queue only on request, stepping virtual time deadline by deadline so each timer runs
 * with now() at its own deadline.
 */
#include "async/ManualScheduler.h"

#include <algorithm>

namespace voicedock::async {

ManualScheduler::ManualScheduler(Instant start) : now_(start) {}

ManualScheduler::~ManualScheduler() {
    discardAll();
}

void ManualScheduler::runUntilIdle() {
    // Posted tasks come first; a timer runs only when no posted task ran on that pass.
    while (runPosted() || runOneDueTimer(now_)) {
    }
}

void ManualScheduler::advance(Duration delay) {
    advanceTo(now_ + delay);
}

void ManualScheduler::advanceTo(Instant time) {
    runUntilIdle();
    for (auto next = earliestDeadline(); next && *next <= time; next = earliestDeadline()) {
        now_ = std::max(now_, *next);
        runUntilIdle();
    }
    now_ = std::max(now_, time);
    runUntilIdle();
}

}  // namespace voicedock::async
