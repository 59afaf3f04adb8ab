/*
 * Polls the scheduler forward to the boot clock's real time every 2 ms and tests the condition
 * after each advance, until it holds or the limit has passed.
 */
#include "peer/RealTimeLoop.h"

#include <thread>

namespace voicedock::peer::testing {

bool RealTimeLoop::runUntil(const std::function<bool()>& done, async::Duration limit) {
    const async::Instant deadline = async::BootClock::now() + limit;
    while (true) {
        // Taking the maximum keeps scheduler time from going back.
        scheduler_.advanceTo(std::max(scheduler_.now(), async::BootClock::now()));
        if (done()) {
            return true;
        }
        if (async::BootClock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void RealTimeLoop::runFor(async::Duration duration) {
    runUntil([] { return false; }, duration);
}

}  // namespace voicedock::peer::testing
