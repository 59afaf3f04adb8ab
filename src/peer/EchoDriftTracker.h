#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>

namespace voicedock {

// Follows a slow drift of the echo's delay, as between a microphone and speakers on two clocks
// (a USB headset's microphone with the laptop's speakers) or a sound server that keeps
// adjusting a resampler between them: 30 ppm moves the echo by 1.4 samples a second at 48 kHz.
// An adaptive filter cannot follow that by itself: its taps smear, and the echo it cancels
// rises by 20 dB or more. The tracker is told where the echo is, once per look, and says how
// fast to stretch the speaker's audio so that the filter sees one still path.
//
// The echo's own delay is where it is plus how far the reference is already read behind; its
// slope over the last looks is the drift (a line fitted to them: one measurement jitters by a
// fraction of a sample, which a loop acting on each look would feed back as a wandering path).
// A gentle pull brings the echo back to where it was first found.
//
// A look counts only while the far side spoke and there is an echo path (a headset has none).
// An echo that jumps is a new path (another device, a moved laptop): it becomes the new anchor,
// and the drift already learned is kept, as it belongs to the clocks, not to the path.
class EchoDriftTracker {
  public:
    // An echo path's strongest tap stands this many times above the taps' RMS in the filter:
    // the greatest of a few thousand taps of noise stands about 4 times above it.
    static constexpr double kDominance = 8;
    // Looks in a row with an echo before the first one anchors: the filter's first taps, while
    // it converges, can sit anywhere.
    static constexpr int kSettlingLooks = 3;
    // An echo that moved further than this between two looks is a new path (samples, 0.5 ms at
    // 48 kHz; the largest drift moves it 6 samples between looks 125 ms apart).
    static constexpr double kNewPath = 24;
    // Clocks of sound devices differ by far less; beyond it the measurement is wrong.
    static constexpr double kMaxDriftPpm = 1000;
    // The slope is fitted over this many seconds of looks, once they span kFitSpan.
    static constexpr double kFitWindow = 2;
    static constexpr double kFitSpan = 1;
    // Looks in a row without an echo path after which the reference stops being stretched.
    static constexpr int kPathlessLooks = 80;
    // How fast an echo away from its anchor is pulled back (per second).
    static constexpr double kPull = 1.0;

    explicit EchoDriftTracker(int rate) : rate_(rate) {}

    // One look at `seconds`: where the echo is (samples after the reference paired with the
    // microphone; nothing when there is no echo path), while the reference is read
    // `readBehind` samples behind the moment of capture. `farSideSpoke`: there was something to
    // measure since the last look; when false the look only lets the learned drift go on.
    void look(std::optional<double> echoAt, bool farSideSpoke, double readBehind, double seconds);

    // Samples of the speaker's audio to take per sample of the microphone's: below 1 while the
    // echo arrives later and later.
    double ratio() const { return 1.0 - speed_ / rate_; }
    // The drift learned so far, in samples per second (positive: the echo comes later and later).
    double drift() const { return drift_; }
    std::optional<double> anchor() const { return anchor_; }

  private:
    struct Look {
        double seconds;
        double delay;
    };
    void fit();

    const int rate_;
    std::optional<double> anchor_;
    std::optional<double> last_;
    int dominantLooks_ = 0;
    int pathlessLooks_ = 0;
    std::deque<Look> looks_;
    double drift_ = 0;
    double speed_ = 0;
};

// Where the strongest tap of an impulse response lies, to a fraction of a sample (a parabola
// through it and its neighbours), when it stands `dominance` times above the taps' RMS.
std::optional<double> dominantTap(std::span<const std::int32_t> impulseResponse, double dominance);

}  // namespace voicedock
