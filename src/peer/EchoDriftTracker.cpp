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

void EchoDriftTracker::look(std::optional<double> echoAt,
                            bool farSideSpoke,
                            double readBehind,
                            double seconds) {
    const double limit = kMaxDriftPpm * 1e-6 * rate_;
    const std::optional<double> tap = farSideSpoke ? echoAt : std::nullopt;
    if (!tap) {
        if (farSideSpoke) {
            // No echo path: the next one found is anchored afresh.
            dominantLooks_ = 0;
            last_.reset();
            anchor_.reset();
            looks_.clear();
            ++pathlessLooks_;
        }
        // Nothing measured: the clocks drift on. But with no path for long (a headset), the
        // reference would wander out of the filter's reach for nothing.
        speed_ = pathlessLooks_ < kPathlessLooks ? drift_ : 0;
        return;
    }
    pathlessLooks_ = 0;
    const bool jumped = last_ && std::abs(*tap - *last_) > kNewPath;
    last_ = tap;
    dominantLooks_ = jumped ? 1 : dominantLooks_ + 1;
    if (jumped) {
        anchor_.reset();
        looks_.clear();
    }
    if (!anchor_) {
        if (dominantLooks_ >= kSettlingLooks) {
            anchor_ = tap;
        }
        speed_ = drift_;
        return;
    }
    looks_.push_back({seconds, *tap + readBehind});
    while (looks_.front().seconds < seconds - kFitWindow) {
        looks_.pop_front();
    }
    if (seconds - looks_.front().seconds >= kFitSpan) {
        fit();
    }
    drift_ = std::clamp(drift_, -limit, limit);
    speed_ = std::clamp(drift_ + kPull * (*tap - *anchor_), -limit, limit);
}

void EchoDriftTracker::fit() {
    double meanTime = 0;
    double meanDelay = 0;
    for (const Look& look : looks_) {
        meanTime += look.seconds;
        meanDelay += look.delay;
    }
    const auto count = static_cast<double>(looks_.size());
    meanTime /= count;
    meanDelay /= count;
    double covariance = 0;
    double variance = 0;
    for (const Look& look : looks_) {
        covariance += (look.seconds - meanTime) * (look.delay - meanDelay);
        variance += (look.seconds - meanTime) * (look.seconds - meanTime);
    }
    if (variance > 0) {
        drift_ = covariance / variance;
    }
}

}  // namespace voicedock
