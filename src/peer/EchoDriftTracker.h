#pragma once

#include <array>
#include <cstdint>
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
// It is a second-order loop on how far the echo is from where it was first found: the drift
// (the loop's memory, samples per second) learns a steady drift with no error left, and a
// proportional part corrects within a few looks. A server that resamples at a rate set in whole
// hertz (module-loopback) toggles the drift between two rates a sample a second apart, every
// second or so; a loop that reacts within a few looks keeps the echo within a quarter of a
// sample through each step, where a line fitted to seconds of looks let it wander off by half a
// sample, which the filter hears as echo (-45 dBFS where a still path leaves -70).
//
// A measurement is old when it arrives: it covers the last look's audio, and the echo heard now
// is of reference read an echo's delay ago. A loop acting on it as if it were now rings. So the
// tracker carries the measurement forward by what it knows happened since: the drift it
// believes in, less the stretching it has applied.
//
// A look counts only while the far side spoke and there is an echo path (a headset has none).
// An echo that jumps is a new path (another device, a moved laptop): it becomes the new anchor,
// and the drift already learned is kept, as it belongs to the clocks, not to the path.
class EchoDriftTracker {
  public:
    // The tracker is told where the echo is this often.
    static constexpr double kLookSeconds = 0.06;
    // An echo path's strongest tap stands this many times above the taps' RMS in the filter:
    // the greatest of a few thousand taps of noise stands about 4 times above it.
    static constexpr double kDominance = 8;
    // Looks in a row with an echo before the first one anchors: the filter's first taps, while
    // it converges, can sit anywhere.
    static constexpr int kSettlingLooks = 6;
    // An echo that moved further than this between two looks is a new path (samples, 0.5 ms at
    // 48 kHz; the largest drift moves it 3 samples between looks).
    static constexpr double kNewPath = 24;
    // Clocks of sound devices differ by far less; beyond it the measurement is wrong.
    static constexpr double kMaxDriftPpm = 1000;
    // The loop's natural frequency (rad/s) and damping: it settles within half a second, and at
    // a look every 60 ms stays well within stability.
    static constexpr double kLoopFrequency = 6;
    static constexpr double kDamping = 0.8;
    // What an echo may move between two looks beyond what the loop expects (samples): a step
    // of the drift by a sample a second moves it 0.06 samples a look; one measurement jitters by
    // a hundredth. A look further from what was expected is believed only when the look before
    // was off the same way: a correlation over a window that caught the start of a word can be
    // off by a tenth of a sample, or by several, either way.
    static constexpr double kJitter = 0.1;
    // How far from its anchor the loop follows the echo (samples): a step of the drift takes it
    // a quarter of a sample off before the loop has seen it (a measurement is 0.1 to 0.3 s old),
    // and as much again over a pause in the far side's speech. An echo further off has moved at
    // once (the server dropped or repeated a sample): the reference is moved by as much within
    // one look, before the filter has begun to adapt to it. That leaves the drift as it was: a
    // move is not a drift.
    static constexpr double kFollowed = 0.5;
    // How near its anchor the echo is left alone (samples): one measurement jitters by about a
    // hundredth of a sample, and a loop acting on that jitter makes the path wobble by as much,
    // which costs the filter more than a still offset does (in a still room, p90 -78 against
    // -74 dBFS, the loudest window -60 against -56, over four and five runs).
    static constexpr double kStill = 0.015;
    // Looks in a row without an echo path after which the reference stops being stretched.
    static constexpr int kPathlessLooks = static_cast<int>(10 / kLookSeconds);

    explicit EchoDriftTracker(int rate) : rate_(rate) {}

    // One look, kLookSeconds after the last: where the echo is (samples after the reference
    // paired with the microphone; nothing when there is no echo path). `farSideSpoke`: there was
    // something to measure since the last look; when false the look only lets the learned drift
    // go on.
    void look(std::optional<double> echoAt, bool farSideSpoke);

    // Samples of the speaker's audio to take per sample of the microphone's: below 1 while the
    // echo arrives later and later.
    double ratio() const { return 1.0 - speed_ / rate_; }
    // The drift learned so far, in samples per second (positive: the echo comes later and later).
    double drift() const { return drift_; }
    std::optional<double> anchor() const { return anchor_; }

  private:
    // How the echo moved since the audio a measurement at `echoAt` describes.
    double movedSince(double echoAt) const;
    void apply(double speed);
    // kMaxDriftPpm in samples a second.
    double maxSpeed() const { return kMaxDriftPpm * 1e-6 * rate_; }

    const int rate_;
    std::optional<double> anchor_;
    std::optional<double> last_;
    int dominantLooks_ = 0;
    int pathlessLooks_ = 0;
    // Where the next look should find the echo relative to its anchor, and how far from that the
    // last look found it, when that was further than kJitter.
    double expected_ = 0;
    std::optional<double> surprise_;
    // The last believed look put back a move.
    bool moved_ = false;
    double drift_ = 0;
    double speed_ = 0;
    // The speeds of the last looks, newest first, each applied for kLookSeconds: enough for an
    // echo up to 300 ms late.
    std::array<double, 6> applied_{};
};

// Where the strongest tap of an impulse response lies, to a fraction of a sample (a parabola
// through it and its neighbours), when it stands `dominance` times above the taps' RMS.
std::optional<double> dominantTap(std::span<const std::int32_t> impulseResponse, double dominance);

}  // namespace voicedock
