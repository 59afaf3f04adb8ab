#include "peer/EchoLagMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace voicedock {
namespace {

constexpr double kRate = 48000;
constexpr std::size_t kFrame = 480;
constexpr std::size_t kWindow = 12000;
constexpr std::size_t kReach = 9600;

// A broadband signal known at any moment, so that an echo can be delayed by a fraction of a
// sample exactly.
class Voice {
  public:
    explicit Voice(unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0, 1);
        for (int i = 0; i < 60; ++i) {
            tones_.push_back({100 + unit(random) * 11900, unit(random) * 2 * M_PI});
        }
    }
    double at(double sample) const {
        double value = 0;
        for (const auto& [hertz, phase] : tones_) {
            value += std::sin(2 * M_PI * hertz * sample / kRate + phase);
        }
        return 300 * value;
    }

  private:
    std::vector<std::pair<double, double>> tones_;
};

// Feeds `seconds` of frames: the microphone hears the reference `delay` samples late at
// `echoGain`, plus `near` (the user) at `nearGain`.
void feed(EchoLagMeter& meter, double delay, double echoGain, double nearGain, double seconds) {
    const Voice agent(1);
    const Voice user(2);
    std::vector<std::int16_t> microphone(kFrame);
    std::vector<std::int16_t> reference(kFrame);
    const auto frames = static_cast<std::size_t>(seconds * kRate) / kFrame;
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t i = 0; i < kFrame; ++i) {
            const auto n = static_cast<double>(f * kFrame + i);
            reference[i] = static_cast<std::int16_t>(std::lround(agent.at(n)));
            microphone[i] = static_cast<std::int16_t>(
                std::lround(echoGain * agent.at(n - delay) + nearGain * user.at(n)));
        }
        meter.add(microphone, reference);
    }
}

TEST(EchoLagMeterTest, FindsTheEchoToAFractionOfASampleFromACoarseGuess) {
    double previous = 0;
    for (const double delay : {2400.0, 2400.2, 2400.5, 2400.8, 2401.1}) {
        EchoLagMeter meter(kWindow, kReach);
        feed(meter, delay, 0.5, 0, 0.5);
        const auto lag = meter.lagNear(std::round(delay) + 1);
        ASSERT_TRUE(lag) << delay;
        EXPECT_NEAR(*lag, delay, 0.2) << delay;
        EXPECT_GT(*lag, previous) << delay;
        previous = *lag;
    }
}

TEST(EchoLagMeterTest, NothingWhenTheUserDrownsTheEchoOrTheWindowIsNotFull) {
    EchoLagMeter drowned(kWindow, kReach);
    feed(drowned, 2400.3, 0.02, 1.0, 0.5);
    EXPECT_FALSE(drowned.lagNear(2400));

    EchoLagMeter early(kWindow, kReach);
    feed(early, 2400.3, 0.5, 0, 0.2);
    EXPECT_FALSE(early.lagNear(2400));

    EchoLagMeter beyond(kWindow, kReach);
    feed(beyond, 2400.3, 0.5, 0, 0.5);
    EXPECT_FALSE(beyond.lagNear(kReach));
    EXPECT_FALSE(beyond.lagNear(2));
    EXPECT_FALSE(beyond.lagNear(std::nan("")));
    EXPECT_FALSE(beyond.lagNear(1e30));
    // Far from the echo the correlation is no peak.
    EXPECT_FALSE(beyond.lagNear(2450));
}

TEST(EchoLagMeterTest, FindsAnEchoAnywhereWithinReachOnlyWhenItStandsOut) {
    for (const double delay : {40.0, 2400.3, 5000.7, 9500.2}) {
        EchoLagMeter meter(kWindow, kReach);
        feed(meter, delay, 0.5, 0, 0.5);
        const auto lag = meter.lagAnywhere();
        ASSERT_TRUE(lag) << delay;
        EXPECT_NEAR(*lag, delay, 0.2) << delay;
    }
    // Over the user's voice too, as long as the echo is clear.
    EchoLagMeter overUser(kWindow, kReach);
    feed(overUser, 5000.7, 0.5, 0.3, 0.5);
    EXPECT_NEAR(overUser.lagAnywhere().value_or(0), 5000.7, 0.2);

    EchoLagMeter drowned(kWindow, kReach);
    feed(drowned, 5000.7, 0.02, 1.0, 0.5);
    EXPECT_FALSE(drowned.lagAnywhere());
    EchoLagMeter early(kWindow, kReach);
    feed(early, 5000.7, 0.5, 0, 0.2);
    EXPECT_FALSE(early.lagAnywhere());
    // Beyond the reach there is nothing to find.
    EchoLagMeter beyond(kWindow, kReach);
    feed(beyond, 9700, 0.5, 0, 0.5);
    EXPECT_FALSE(beyond.lagAnywhere());
}

}  // namespace
}  // namespace voicedock
