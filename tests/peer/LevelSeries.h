#pragma once

#include <chrono>
#include <optional>
#include <vector>

namespace voicedock::peer::testing {

// What a far side heard, one RMS value (dBFS) per 100 ms window, stamped with when the window
// was measured. Digital silence counts as kSilence.
class LevelSeries {
  public:
    static constexpr double kSilence = -120.0;
    using Clock = std::chrono::steady_clock;

    struct Window {
        Clock::time_point at;
        double decibels = kSilence;
        bool operator==(const Window&) const = default;
    };

    void add(Window window) { windows_.push_back(window); }
    const std::vector<Window>& windows() const { return windows_; }

    // The windows measured in [from, to).
    LevelSeries between(Clock::time_point from, Clock::time_point to) const;

    bool empty() const { return windows_.empty(); }
    std::size_t size() const { return windows_.size(); }
    // The value that `fraction` of the windows do not exceed (0.5: the median); nothing when
    // empty.
    std::optional<double> percentile(double fraction) const;
    std::optional<double> loudest() const;
    // The level of the mean power over all windows, in dBFS.
    std::optional<double> meanPower() const;

  private:
    std::vector<Window> windows_;
};

}  // namespace voicedock::peer::testing
