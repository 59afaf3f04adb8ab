#include "peer/EchoDriftTracker.h"

#include <algorithm>
#include <cmath>

namespace voicedock {

std::optional<double> dominantTap(std::span<const std::int32_t> impulseResponse, double dominance) {
    if (impulseResponse.size() < 3) {
        return std::nullopt;
    }
    double energy = 0;
    std::size_t strongest = 0;
    for (std::size_t i = 0; i < impulseResponse.size(); ++i) {
        const double tap = impulseResponse[i];
        energy += tap * tap;
        if (std::abs(tap) > std::abs(static_cast<double>(impulseResponse[strongest]))) {
            strongest = i;
        }
    }
    const double rms = std::sqrt(energy / static_cast<double>(impulseResponse.size()));
    const double peak = std::abs(static_cast<double>(impulseResponse[strongest]));
    if (rms <= 0 || peak < dominance * rms) {
        return std::nullopt;
    }
    if (strongest == 0 || strongest + 1 == impulseResponse.size()) {
        return static_cast<double>(strongest);
    }
    // On magnitudes: a tap of either sign is the echo's.
    const double before = std::abs(static_cast<double>(impulseResponse[strongest - 1]));
    const double after = std::abs(static_cast<double>(impulseResponse[strongest + 1]));
    const double curvature = before - 2 * peak + after;
    const double shift = curvature < 0 ? 0.5 * (before - after) / curvature : 0;
    return static_cast<double>(strongest) + std::clamp(shift, -0.5, 0.5);
}

void EchoDriftTracker::look(std::optional<double> echoAt, bool farSideSpoke) {
    const std::optional<double> tap = farSideSpoke ? echoAt : std::nullopt;
    if (!tap) {
        if (farSideSpoke) {
            // No echo path: the next one found is anchored afresh.
            dominantLooks_ = 0;
            last_.reset();
            anchor_.reset();
            ++pathlessLooks_;
        }
        // Nothing measured: the clocks drift on. But with no path for long (a headset), the
        // reference would wander out of the filter's reach for nothing.
        apply(pathlessLooks_ < kPathlessLooks ? drift_ : 0);
        return;
    }
    pathlessLooks_ = 0;
    const bool jumped = last_ && std::abs(*tap - *last_) > kNewPath;
    last_ = tap;
    dominantLooks_ = jumped ? 1 : dominantLooks_ + 1;
    if (jumped) {
        anchor_.reset();
    }
    if (!anchor_) {
        if (dominantLooks_ >= kSettlingLooks) {
            anchor_ = tap;
            expected_ = 0;
            surprise_.reset();
        }
        apply(drift_);
        return;
    }
    const double off = *tap + movedSince(*tap) - *anchor_;
    // A surprise is believed when the look before was surprised the same way: the echo is moving
    // (a step of the drift, a move). A lone one is a wrong measurement.
    const double surprise = off - expected_;
    const bool surprised = std::abs(surprise) > kJitter;
    const bool believed = !surprised || (surprise_ && *surprise_ * surprise > 0);
    surprise_ = surprised ? std::optional(surprise) : std::nullopt;
    if (!believed) {
        // Held: the echo is taken to be where it was expected, and the drift goes on.
        apply(drift_);
        return;
    }
    const bool far = std::abs(off) > kFollowed;
    if (far && !moved_) {
        // Put back within a look, the drift left as it was.
        moved_ = true;
        apply(drift_ + off / kLookSeconds);
    } else {
        // Still that far off right after a move was put back: not a move but a drift faster
        // than the loop follows within kFollowed, which its memory then learns at full pace. A
        // look that caught the echo moving can be off by up to kFollowed; after a step of the
        // drift, the echo is off by a fraction of that until the loop has caught up.
        const double bound = far ? kFollowed : kFollowed / 4;
        moved_ = far;
        // Within kStill of its anchor the echo is left where it is: the filter holds a path that
        // stays a hundredth of a sample off, but not one that wobbles by as much.
        const double error = std::copysign(std::max(std::abs(off) - kStill, 0.0), off);
        const double stepped = std::clamp(error, -bound, bound);
        drift_ = std::clamp(drift_ + kLoopFrequency * kLoopFrequency * stepped * kLookSeconds,
                            -maxSpeed(), maxSpeed());
        apply(drift_ + 2 * kDamping * kLoopFrequency * error);
    }
    expected_ = off + (drift_ - speed_) * kLookSeconds;
}

double EchoDriftTracker::movedSince(double echoAt) const {
    // The measurement is the mean over the last look's audio, and that audio's echo was of
    // reference read an echo's delay before it: the echo has drifted on since, and the
    // reference has been stretched on since, by as much as the speeds applied, from each moment
    // of that window to now.
    const double late = std::max(echoAt, 0.0) / rate_;
    const auto stretchedSince = [this](double age) {
        double stretched = 0;
        for (const double speed : applied_) {
            const double span = std::min(age, kLookSeconds);
            stretched += speed * span;
            age -= span;
            if (age <= 0) {
                break;
            }
        }
        return stretched;
    };
    constexpr int kPoints = 16;
    double stretched = 0;
    for (int point = 0; point < kPoints; ++point) {
        stretched += stretchedSince(late + kLookSeconds * (point + 0.5) / kPoints);
    }
    return drift_ * (late + kLookSeconds / 2) - stretched / kPoints;
}

void EchoDriftTracker::apply(double speed) {
    speed_ = std::clamp(speed, -maxSpeed(), maxSpeed());
    std::copy_backward(applied_.begin(), applied_.end() - 1, applied_.end());
    applied_.front() = speed_;
}

}  // namespace voicedock
