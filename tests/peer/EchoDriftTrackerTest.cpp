#include "peer/EchoDriftTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <random>
#include <utility>
#include <vector>

namespace voicedock {
namespace {

constexpr int kRate = 48000;
constexpr double kLook = EchoDriftTracker::kLookSeconds;
constexpr std::size_t kTaps = 9600;

// A filter's impulse response with one echo at `position` (a band-limited pulse, as the
// canceller's taps are), over a little noise.
std::vector<std::int32_t> echoAt(double position, double gain = 4e6, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 2e4);
    std::vector<std::int32_t> taps(kTaps);
    for (std::size_t i = 0; i < kTaps; ++i) {
        const double x = static_cast<double>(i) - position;
        const double pulse = std::abs(x) < 1e-9 ? 1.0 : std::sin(M_PI * 0.9 * x) / (M_PI * 0.9 * x);
        const double window = std::abs(x) < 32 ? 0.5 + 0.5 * std::cos(M_PI * x / 32) : 0;
        taps[i] = static_cast<std::int32_t>(std::lround(gain * pulse * window + noise(random)));
    }
    return taps;
}

std::vector<std::int32_t> noiseOnly() {
    return echoAt(500, 0);
}

TEST(DominantTapTest, FindsTheEchoToAFractionOfASampleAndNothingInNoise) {
    // A parabola through a band-limited pulse is off by up to a fifth of a sample, but it moves
    // one way with the echo, which is what the tracker needs: it holds the tap where the same
    // estimate first found it.
    double previous = 0;
    for (const double position : {120.0, 120.1, 120.25, 120.4, 120.5, 120.75, 120.9, 121.0}) {
        const auto tap = dominantTap(echoAt(position), EchoDriftTracker::kDominance);
        ASSERT_TRUE(tap) << position;
        EXPECT_NEAR(*tap, position, 0.2) << position;
        EXPECT_GT(*tap, previous) << position;
        previous = *tap;
    }
    for (const double position : {2450.4, 9000.9}) {
        ASSERT_TRUE(dominantTap(echoAt(position), EchoDriftTracker::kDominance)) << position;
        EXPECT_NEAR(*dominantTap(echoAt(position), EchoDriftTracker::kDominance), position, 0.2);
    }
    auto inverted = echoAt(300.3);
    for (auto& tap : inverted) {
        tap = -tap;
    }
    ASSERT_TRUE(dominantTap(inverted, EchoDriftTracker::kDominance));
    EXPECT_NEAR(*dominantTap(inverted, EchoDriftTracker::kDominance), 300.3, 0.2);
    EXPECT_FALSE(dominantTap(noiseOnly(), EchoDriftTracker::kDominance));
    EXPECT_FALSE(dominantTap(std::vector<std::int32_t>(kTaps, 0), EchoDriftTracker::kDominance));
}

// An echo path whose delay drifts, read through the tracker's own stretching: the canceller sees
// the delay less what the reference is already read behind, measured to a few hundredths of a
// sample over the last look's audio, and of reference read an echo's delay before it (as the
// correlation does).
class DriftingPath {
  public:
    static constexpr int kFramesPerLook = static_cast<int>(kLook * 100 + 0.5);

    DriftingPath(double delay, double drift) : delay_(delay), drift_(drift) {}

    void run(EchoDriftTracker& tracker, double seconds, bool farSideSpoke = true) {
        for (double end = now_ + seconds; now_ < end; now_ += kLook) {
            tracker.look(measured() + jitter_(random_), farSideSpoke);
            // The reference is stretched, and the echo moves, frame by frame until the next look.
            for (int frame = 0; frame < kFramesPerLook; ++frame) {
                behind_ += (1.0 - tracker.ratio()) * kRate * kLook / kFramesPerLook;
                delay_ += drift_ * kLook / kFramesPerLook;
                seen_.push_front(tap());
                seen_.resize(std::min<std::size_t>(seen_.size(), 64));
                if (tracker.anchor()) {
                    farthest_ = std::max(farthest_, std::abs(tap() - *tracker.anchor()));
                }
            }
        }
    }
    double tap() const { return delay_ - behind_; }
    // How far the echo strayed from its anchor since the last call.
    double farthest() { return std::exchange(farthest_, 0.0); }
    void moveBy(double samples) { delay_ += samples; }
    void setDrift(double drift) { drift_ = drift; }

  private:
    double measured() const {
        const auto late = static_cast<std::size_t>(std::lround(tap() / kRate * 100));
        if (seen_.size() < late + kFramesPerLook) {
            return tap();
        }
        double sum = 0;
        for (std::size_t frame = late; frame < late + kFramesPerLook; ++frame) {
            sum += seen_[frame];
        }
        return sum / kFramesPerLook;
    }

    double delay_;
    double drift_;
    double behind_ = 0;
    double now_ = 0;
    double farthest_ = 0;
    std::deque<double> seen_;
    std::mt19937 random_{7};
    std::normal_distribution<double> jitter_{0, 0.02};
};

TEST(EchoDriftTrackerTest, LearnsASteadyDriftAndHoldsTheEchoWhereItWasFound) {
    // Microphone and speakers 30 ppm apart, either way.
    for (const double drift : {1.44, -1.44}) {
        EchoDriftTracker tracker(kRate);
        DriftingPath path(2400, drift);
        path.run(tracker, 40);
        ASSERT_TRUE(tracker.anchor());
        EXPECT_NEAR(tracker.drift(), drift, 0.1) << drift;
        EXPECT_NEAR(path.tap(), *tracker.anchor(), 0.2) << drift;
        // Each look's correction rides on the drift: a few tenths of a sample a second.
        EXPECT_NEAR(tracker.ratio(), 1.0 - drift / kRate, 1e-5) << drift;
    }
}

TEST(EchoDriftTrackerTest, HoldsTheEchoThroughTheStepsOfAServersResampler) {
    // module-loopback sets its resampler's rate in whole hertz and moves between two of them:
    // the drift steps from one rate to another between two looks. The filter hears an echo half a
    // sample off as echo (-45 dBFS); a quarter of a sample is what the measurement's age allows.
    EchoDriftTracker tracker(kRate);
    DriftingPath path(2400, 0.95);
    path.run(tracker, 10);
    path.farthest();
    for (const double drift : {1.93, 1.0, 0.0, 1.0}) {
        path.setDrift(drift);
        path.run(tracker, 10);
        EXPECT_LE(path.farthest(), 0.32) << drift;
        EXPECT_NEAR(tracker.drift(), drift, 0.15) << drift;
    }
}

TEST(EchoDriftTrackerTest, AStillPathIsLeftAlone) {
    EchoDriftTracker tracker(kRate);
    DriftingPath path(2400.3, 0);
    path.run(tracker, 30);
    EXPECT_NEAR(tracker.drift(), 0, 0.1);
    EXPECT_NEAR(tracker.ratio(), 1.0, 1e-5);
    EXPECT_NEAR(path.tap(), 2400.3, 0.2);
}

TEST(EchoDriftTrackerTest, WhileTheFarSideIsSilentTheLearnedDriftGoesOn) {
    EchoDriftTracker tracker(kRate);
    DriftingPath path(2400, 1.44);
    path.run(tracker, 40);
    const double learned = tracker.drift();
    // The filter does not adapt in silence: its taps stay where they were.
    path.run(tracker, 10, false);
    EXPECT_EQ(tracker.drift(), learned);
    EXPECT_NEAR(tracker.ratio(), 1.0 - learned / kRate, 1e-12);
    path.run(tracker, 20);
    EXPECT_NEAR(path.tap(), *tracker.anchor(), 0.2);
}

TEST(EchoDriftTrackerTest, ANewEchoPathIsAnchoredAfreshAndKeepsTheDrift) {
    EchoDriftTracker tracker(kRate);
    DriftingPath path(2400, 1.44);
    path.run(tracker, 40);
    const double anchor = *tracker.anchor();
    // The laptop moved: the echo comes 5 ms later.
    path.moveBy(240);
    bool lost = false;
    for (int look = 0; look < 3; ++look) {
        path.run(tracker, kLook / 2);
        lost = lost || !tracker.anchor();
    }
    EXPECT_TRUE(lost);
    EXPECT_NEAR(tracker.drift(), 1.44, 0.1);
    path.run(tracker, 30);
    ASSERT_TRUE(tracker.anchor());
    EXPECT_NEAR(*tracker.anchor(), anchor + 240, 1.0);
    EXPECT_NEAR(path.tap(), *tracker.anchor(), 0.2);
}

TEST(EchoDriftTrackerTest, APathLostAndFoundElsewhereIsAnchoredAfresh) {
    EchoDriftTracker tracker(kRate);
    DriftingPath path(2400, 1.44);
    path.run(tracker, 40);
    // The speakers go quiet for a moment (no path), then the echo comes back 5 ms later.
    tracker.look(std::nullopt, true);
    EXPECT_FALSE(tracker.anchor());
    path.moveBy(240);
    path.run(tracker, 30);
    ASSERT_TRUE(tracker.anchor());
    EXPECT_NEAR(path.tap(), *tracker.anchor(), 0.2);
    EXPECT_NEAR(tracker.drift(), 1.44, 0.1);
}

TEST(EchoDriftTrackerTest, WithNoPathForLongTheStretchingStops) {
    EchoDriftTracker tracker(kRate);
    DriftingPath path(2400, 1.44);
    path.run(tracker, 40);
    // A headset: the reference must not wander out of the filter's reach meanwhile.
    for (int look = 0; look < EchoDriftTracker::kPathlessLooks - 1; ++look) {
        tracker.look(std::nullopt, true);
    }
    EXPECT_LT(tracker.ratio(), 1.0);
    tracker.look(std::nullopt, true);
    EXPECT_EQ(tracker.ratio(), 1.0);
}

TEST(EchoDriftTrackerTest, NoEchoPathNoStretching) {
    // A headset: the filter holds nothing but noise.
    EchoDriftTracker tracker(kRate);
    for (int look = 0; look < 200; ++look) {
        tracker.look(dominantTap(noiseOnly(), EchoDriftTracker::kDominance), true);
    }
    EXPECT_FALSE(tracker.anchor());
    EXPECT_EQ(tracker.ratio(), 1.0);
}

TEST(EchoDriftTrackerTest, AnEchoThatMovedBySamplesIsBroughtBackAndTheDriftKept) {
    // The server dropped a sample and a half: the filter would need a second to adapt to it.
    EchoDriftTracker tracker(kRate);
    DriftingPath path(2400, 1.0);
    path.run(tracker, 20);
    const double anchor = *tracker.anchor();
    const double drift = tracker.drift();
    path.moveBy(1.5);
    path.run(tracker, 5 * kLook);
    EXPECT_NEAR(path.tap(), anchor, 0.1);
    EXPECT_EQ(*tracker.anchor(), anchor);
    EXPECT_NEAR(tracker.drift(), drift, 0.2);
}

TEST(EchoDriftTrackerTest, OneWrongLookMovesNothing) {
    EchoDriftTracker tracker(kRate);
    DriftingPath path(2400, 1.0);
    path.run(tracker, 20);
    for (const double wrong : {1.2, -3.0}) {
        const double drift = tracker.drift();
        tracker.look(path.tap() + wrong, true);
        EXPECT_EQ(tracker.drift(), drift) << wrong;
        EXPECT_NEAR(tracker.ratio(), 1.0 - drift / kRate, 1e-12) << wrong;
        path.run(tracker, 2);
        path.farthest();
    }
}

TEST(EchoDriftTrackerTest, LearnsAFastDriftAndBoundsAnImpossibleOne) {
    // 250 ppm: faster than the loop follows within kFollowed, but a sound card's clock.
    for (const double drift : {12.0, -12.0}) {
        EchoDriftTracker tracker(kRate);
        DriftingPath path(2400, drift);
        path.run(tracker, 20);
        path.farthest();
        path.run(tracker, 10);
        EXPECT_NEAR(tracker.drift(), drift, 0.3) << drift;
        EXPECT_LE(path.farthest(), 0.3) << drift;
    }
    // 3 ms a second: no pair of sound clocks is that far apart.
    EchoDriftTracker tracker(kRate);
    DriftingPath path(2400, 150.0);
    path.run(tracker, 10);
    const double limit = EchoDriftTracker::kMaxDriftPpm * 1e-6 * kRate;
    EXPECT_NEAR(tracker.drift(), limit, 1e-9);
    EXPECT_GE(tracker.ratio(), 1.0 - limit / kRate - 1e-12);
}

}  // namespace
}  // namespace voicedock
