/*
 * Serves a ManualScheduler until `done` holds. In virtual time its clock jumps from one timer
 * deadline to the next. In real time it follows the boot clock in 2 ms sleeps. Either way `done`
 * is checked after every turn.
 */
#include "support/RunUntil.h"

#include <algorithm>
#include <thread>

namespace voicedock::testing {

bool runUntil(async::ManualScheduler& scheduler,
              const std::function<bool()>& done,
              async::Duration limit,
              Pace pace) {
    switch (pace) {
        case Pace::virtualTime: {
            const async::Instant deadline = scheduler.now() + limit;
            while (true) {
                scheduler.runUntilIdle();
                if (done()) {
                    return true;
                }
                const std::optional<async::Instant> next = scheduler.nextDeadline();
                if (!next || *next > deadline) {
                    // No timer falls due before the deadline, so time moves straight to the
                    // deadline, never backwards. The virtual time spent then equals `limit` even
                    // when no timer is left.
                    scheduler.advanceTo(std::max(scheduler.now(), deadline));
                    return done();
                }
                scheduler.advanceTo(*next);
            }
        }
        case Pace::realTime: {
            const async::Instant deadline = async::BootClock::now() + limit;
            while (true) {
                // std::max keeps the scheduler's clock from going back when it is already ahead of
                // the boot clock.
                scheduler.advanceTo(std::max(scheduler.now(), async::BootClock::now()));
                if (done()) {
                    return true;
                }
                if (async::BootClock::now() >= deadline) {
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }
    return done();
}

}  // namespace voicedock::testing
