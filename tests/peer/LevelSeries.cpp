/*
 * Answers questions about a recorded series of per-window levels: the slice in a time range, a
 * nearest-rank percentile, the loudest window and the level of the mean power. Every query except
 * the slice gives nothing on an empty series.
 */
#include "peer/LevelSeries.h"

#include <algorithm>
#include <cmath>

namespace voicedock::peer::testing {

LevelSeries LevelSeries::between(Clock::time_point from, Clock::time_point to) const {
    LevelSeries part;
    for (const Window& window : windows_) {
        if (window.at >= from && window.at < to) {
            part.add(window);
        }
    }
    return part;
}

std::optional<double> LevelSeries::percentile(double fraction) const {
    if (windows_.empty()) {
        return std::nullopt;
    }
    std::vector<double> values;
    values.reserve(windows_.size());
    for (const Window& window : windows_) {
        values.push_back(window.decibels);
    }
    std::sort(values.begin(), values.end());
    // Nearest rank: with 10 windows, a fraction of 0.5 gives ceil(5.0) = 5, the fifth smallest. A
    // fraction of 0 gives rank 0, which the max below raises to 1 so the index stays at 0.
    const auto rank = static_cast<std::size_t>(
        std::ceil(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(values.size())));
    return values[std::max<std::size_t>(rank, 1) - 1];
}

std::optional<double> LevelSeries::loudest() const {
    return percentile(1.0);
}

std::optional<double> LevelSeries::meanPower() const {
    if (windows_.empty()) {
        return std::nullopt;
    }
    double sum = 0;
    for (const Window& window : windows_) {
        // Averaged as power, not decibels: -10 and -30 dBFS give 0.1 and 0.001, a mean of 0.0505,
        // which is about -13 dBFS.
        sum += std::pow(10.0, window.decibels / 10.0);
    }
    return std::max(kSilence, 10.0 * std::log10(sum / static_cast<double>(windows_.size())));
}

}  // namespace voicedock::peer::testing
