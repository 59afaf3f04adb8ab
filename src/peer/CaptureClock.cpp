/*
 * Keeps the stamping state as doubles of nanoseconds: the next expected start, the end of
 * settling, the current span with its least lateness, and the current and target slew. Each call
 * stamps the fragment with the predicted start, then advances that prediction by the fragment's
 * duration scaled by 1 + slew.
 */
#include "peer/CaptureClock.h"

#include <algorithm>
#include <cmath>

namespace voicedock {
namespace {

double nanoseconds(CaptureClock::Nanoseconds span) {
    return static_cast<double>(span.count());
}

}  // namespace

CaptureClock::Stamp CaptureClock::stamp(Nanoseconds arrivedStart, Nanoseconds duration) {
    const double arrived = nanoseconds(arrivedStart);
    bool discontinuity = false;
    // The first call, the first after reset(), or an arrival more than 250 ms behind the
    // prediction starts the count again.
    if (!next_ || arrived - *next_ > nanoseconds(kLost)) {
        next_ = arrived;
        settledAt_ = arrived + nanoseconds(kSettling);
        discontinuity = true;
        slew_ = 0;
        targetSlew_ = 0;
    }
    const double late = arrived - *next_;
    if (arrived < settledAt_) {
        if (late < -nanoseconds(kAhead)) {
            next_ = arrived;
        }
        spanStart_ = arrived;
        leastLate_.reset();
    } else {
        leastLate_ = std::min(leastLate_.value_or(late), late);
        if (arrived - spanStart_ >= nanoseconds(kSpan)) {
            const double least = *leastLate_;
            // A least lateness of 3 ms over a 10 s span gives 300 ppm, clamped to 200 ppm; 0.5 ms
            // lies within tolerance and sets the target to zero.
            const double off =
                least > nanoseconds(kDrifted) || least < -nanoseconds(kAhead) ? least : 0;
            targetSlew_ = std::clamp(off / nanoseconds(kSpan), -kMaxSlew, kMaxSlew);
            spanStart_ = arrived;
            leastLate_.reset();
        }
    }
    const Stamp stamp{Nanoseconds(std::llround(*next_)), discontinuity};
    const double length = nanoseconds(duration);
    // The slew moves toward its target by at most 10 ppm per second of audio, so a 10 ms fragment
    // allows 0.1 ppm.
    const double change = kSlewChange * length / 1e9;
    slew_ += std::clamp(targetSlew_ - slew_, -change, change);
    *next_ += length * (1 + slew_);
    return stamp;
}

}  // namespace voicedock
