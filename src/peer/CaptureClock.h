#pragma once

#include <chrono>
#include <optional>

namespace voicedock {

// Dates captured microphone audio: when each fragment the sound server delivers was captured,
// counted in samples from an anchor rather than taken from its arrival. The server delivers
// whole fragments at times that jitter by milliseconds, and the echo canceller pairs each 10 ms
// of the microphone with what the speaker played by these stamps: a stamp that moves by a
// millisecond moves the echo by 48 samples, and the canceller's filter needs seconds to find it
// again.
//
// The anchor is the earliest arrival of the first seconds; after a hole in the stream the count
// starts again. Later, the count only follows the server's clock: when every delivery of a span
// came late, or one came early, by more than a millisecond, the stamps run a little faster or
// slower than the sample count, and that rate changes gradually, so the canceller sees a slow
// drift it follows rather than a step.
class CaptureClock {
  public:
    using Nanoseconds = std::chrono::nanoseconds;

    // Later than the count by more than this: audio was lost (an overrun, a hole in the stream).
    static constexpr Nanoseconds kLost = std::chrono::milliseconds(250);
    // After a start, an arrival earlier than the count by more than kAhead becomes the anchor:
    // the first arrival may have come late.
    static constexpr Nanoseconds kSettling = std::chrono::seconds(2);
    static constexpr Nanoseconds kAhead = std::chrono::milliseconds(1);
    // Deliveries are judged over spans this long; every one later than kDrifted means the
    // server's clock runs slower than the pipeline's.
    static constexpr Nanoseconds kSpan = std::chrono::seconds(10);
    static constexpr Nanoseconds kDrifted = std::chrono::milliseconds(1);
    // The most the stamps run off the sample count (sound cards are within 100 ppm), and how
    // fast that rate may change, per second.
    static constexpr double kMaxSlew = 200e-6;
    static constexpr double kSlewChange = 10e-6;

    struct Stamp {
        Nanoseconds at{};
        // The count started again: what came before is not continuous with this.
        bool discontinuity = false;
        bool operator==(const Stamp&) const = default;
    };

    // A fragment of `duration` whose first sample would have arrived at `arrivedStart` (its
    // arrival less its duration), on the pipeline's clock.
    Stamp stamp(Nanoseconds arrivedStart, Nanoseconds duration);
    // The next fragment starts the count afresh.
    void reset() { next_.reset(); }

  private:
    std::optional<double> next_;
    double settledAt_ = 0;
    double spanStart_ = 0;
    std::optional<double> leastLate_;
    double slew_ = 0;
    double targetSlew_ = 0;
};

}  // namespace voicedock
