#include "peer/EchoDriftTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace voicedock {
namespace {

constexpr int kRate = 48000;
constexpr double kLook = 0.25;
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

// An echo path whose delay drifts, read through the tracker's own stretching: the filter sees
// the delay less what the reference is already read behind.
class DriftingPath {
  public:
    DriftingPath(double delay, double drift) : delay_(delay), drift_(drift) {}

    void run(EchoDriftTracker& tracker, double seconds, bool farSideSpoke = true) {
        for (double end = now_ + seconds; now_ < end; now_ += kLook) {
            tracker.look(dominantTap(echoAt(tap(), 4e6, seed_++), EchoDriftTracker::kDominance),
                         farSideSpoke, behind_, now_);
            behind_ += (1.0 - tracker.ratio()) * kRate * kLook;
            delay_ += drift_ * kLook;
        }
    }
    double tap() const { return delay_ - behind_; }
    void moveBy(double samples) { delay_ += samples; }
    void setDrift(double drift) { drift_ = drift; }

  private:
    double delay_;
    double drift_;
    double behind_ = 0;
    double now_ = 0;
    unsigned seed_ = 1;
};

TEST(EchoDriftTrackerTest, LearnsASteadyDriftAndHoldsTheEchoWhereItWasFound) {
    // Microphone and speakers 30 ppm apart, either way.
    for (const double drift : {1.44, -1.44}) {
        EchoDriftTracker tracker(kRate);
        DriftingPath path(2400, drift);
        path.run(tracker, 40);
        ASSERT_TRUE(tracker.anchor());
        EXPECT_NEAR(tracker.drift(), drift, 0.05) << drift;
        EXPECT_NEAR(path.tap(), *tracker.anchor(), 0.2) << drift;
        EXPECT_NEAR(tracker.ratio(), 1.0 - drift / kRate, 2e-6) << drift;
    }
}

TEST(EchoDriftTrackerTest, AStillPathIsLeftAlone) {
    EchoDriftTracker tracker(kRate);
    DriftingPath path(2400.3, 0);
    path.run(tracker, 30);
    EXPECT_NEAR(tracker.drift(), 0, 0.02);
    EXPECT_NEAR(tracker.ratio(), 1.0, 1e-6);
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
    path.run(tracker, 0.5);
    EXPECT_FALSE(tracker.anchor());
    EXPECT_NEAR(tracker.drift(), 1.44, 0.05);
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
    tracker.look(std::nullopt, true, 0, 40);
    EXPECT_FALSE(tracker.anchor());
    path.moveBy(240);
    path.run(tracker, 30);
    ASSERT_TRUE(tracker.anchor());
    EXPECT_NEAR(path.tap(), *tracker.anchor(), 0.2);
    EXPECT_NEAR(tracker.drift(), 1.44, 0.05);
}

TEST(EchoDriftTrackerTest, WithNoPathForLongTheStretchingStops) {
    EchoDriftTracker tracker(kRate);
    DriftingPath path(2400, 1.44);
    path.run(tracker, 40);
    // A headset: the reference must not wander out of the filter's reach meanwhile.
    for (int look = 0; look < EchoDriftTracker::kPathlessLooks - 1; ++look) {
        tracker.look(std::nullopt, true, 0, 40 + look * kLook);
    }
    EXPECT_LT(tracker.ratio(), 1.0);
    tracker.look(std::nullopt, true, 0, 60);
    EXPECT_EQ(tracker.ratio(), 1.0);
}

TEST(EchoDriftTrackerTest, NoEchoPathNoStretching) {
    // A headset: the filter holds nothing but noise.
    EchoDriftTracker tracker(kRate);
    for (int look = 0; look < 200; ++look) {
        tracker.look(dominantTap(noiseOnly(), EchoDriftTracker::kDominance), true, 0, look * kLook);
    }
    EXPECT_FALSE(tracker.anchor());
    EXPECT_EQ(tracker.ratio(), 1.0);
}

TEST(EchoDriftTrackerTest, AnImpossibleDriftIsBounded) {
    EchoDriftTracker tracker(kRate);
    DriftingPath path(2400, 20.0);  // 5 ms a second: no pair of sound clocks is that far apart
    path.run(tracker, 10);
    const double limit = EchoDriftTracker::kMaxDriftPpm * 1e-6 * kRate;
    EXPECT_LE(std::abs(tracker.drift()), limit);
    EXPECT_GE(tracker.ratio(), 1.0 - limit / kRate - 1e-12);
}

}  // namespace
}  // namespace voicedock
