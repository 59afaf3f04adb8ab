/*
 * Reads CLOCK_BOOTTIME, which counts through suspend, joining seconds and nanoseconds into one
 * time point.
 */
#include "async/Clock.h"

#include <time.h>

namespace voicedock::async {

BootClock::time_point BootClock::now() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

}  // namespace voicedock::async
