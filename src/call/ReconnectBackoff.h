#pragma once

#include "async/Clock.h"

#include <algorithm>
#include <chrono>

namespace voicedock {

// When a failed connection is tried again: 0.65 s, doubling with each reconnection attempt
// since the last ready, at most 8 s, and no sixth attempt.
struct ReconnectBackoff {
    static constexpr async::Duration kBaseDelay = std::chrono::milliseconds(650);
    static constexpr async::Duration kMaximumDelay = std::chrono::seconds(8);
    static constexpr int kAttemptLimit = 5;

    // Whether a failure after `attempts` reconnection attempts gives up.
    static constexpr bool exhausted(int attempts) { return attempts >= kAttemptLimit; }

    // The wait before the attempt that follows `attempts` earlier ones.
    static constexpr async::Duration delay(int attempts) {
        async::Duration delay = kBaseDelay;
        for (int i = 0; i < attempts && delay < kMaximumDelay; ++i) {
            delay *= 2;
        }
        return std::min(delay, kMaximumDelay);
    }
};

static_assert(ReconnectBackoff::delay(0) == std::chrono::milliseconds(650));
static_assert(ReconnectBackoff::delay(3) == std::chrono::milliseconds(5200));
static_assert(ReconnectBackoff::delay(4) == std::chrono::seconds(8));
static_assert(!ReconnectBackoff::exhausted(4) && ReconnectBackoff::exhausted(5));

}  // namespace voicedock
