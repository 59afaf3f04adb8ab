#pragma once

#include <chrono>

namespace voicedock::async {

// The system's monotonic clock that keeps counting while the machine sleeps, so that a
// deadline set before a suspend still fires on time after it.
struct BootClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

using Instant = BootClock::time_point;
using Duration = BootClock::duration;

}  // namespace voicedock::async
