#include "peer/CaptureClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace voicedock {
namespace {

using namespace std::chrono_literals;
using Nanoseconds = CaptureClock::Nanoseconds;

// A sound server delivering 10 ms fragments of audio it captured at `rate` times real time
// (a card's clock a little off the pipeline's), each after a scheduling delay that jitters.
class Server {
  public:
    explicit Server(double rate = 1.0, unsigned seed = 1) : rate_(rate), random_(seed) {}

    struct Delivery {
        Nanoseconds captured;
        CaptureClock::Stamp stamp;
    };

    // Delivers `seconds` of audio; `delay` gives each fragment's delivery delay.
    std::vector<Delivery> run(CaptureClock& clock,
                              double seconds,
                              Nanoseconds least = 2ms,
                              Nanoseconds jitter = 5ms) {
        std::vector<Delivery> deliveries;
        std::uniform_int_distribution<long> spread(0, jitter.count());
        for (const double end = captured_ + seconds * 1e9; captured_ < end;) {
            const double length = 1e7 / rate_;
            const Nanoseconds delay = least + Nanoseconds(spread(random_));
            const auto capturedAt = Nanoseconds(std::llround(captured_));
            const Nanoseconds arrivedStart =
                capturedAt + Nanoseconds(std::llround(length)) + delay - 10ms;
            deliveries.push_back({capturedAt, clock.stamp(arrivedStart, 10ms)});
            captured_ += length;
        }
        return deliveries;
    }
    void skip(Nanoseconds gap) { captured_ += static_cast<double>(gap.count()); }

  private:
    const double rate_;
    std::mt19937 random_;
    double captured_ = 1e9;
};

// The largest step between consecutive stamps beyond the fragments' length.
Nanoseconds largestStep(const std::vector<Server::Delivery>& deliveries) {
    Nanoseconds largest{};
    for (std::size_t i = 1; i < deliveries.size(); ++i) {
        const Nanoseconds step = deliveries[i].stamp.at - deliveries[i - 1].stamp.at - 10ms;
        largest = std::max(largest, Nanoseconds(std::abs(step.count())));
    }
    return largest;
}

TEST(CaptureClockTest, StampsCountSamplesFromTheEarliestArrivalWhateverTheJitter) {
    CaptureClock clock;
    Server server;
    const auto deliveries = server.run(clock, 60);
    EXPECT_TRUE(deliveries.front().stamp.discontinuity);
    // After the settling seconds, every stamp is the last one plus the fragment, to the
    // nanosecond: a delivery that comes late or early moves nothing.
    std::vector<Server::Delivery> settled(deliveries.begin() + 300, deliveries.end());
    EXPECT_EQ(largestStep(settled), 0ns);
    for (const auto& delivery : settled) {
        EXPECT_FALSE(delivery.stamp.discontinuity);
        // Anchored at the earliest arrival: the least delay, give or take the jitter's luck.
        EXPECT_NEAR(static_cast<double>((delivery.stamp.at - delivery.captured).count()), 2e6,
                    0.2e6);
    }
}

TEST(CaptureClockTest, ALaterEarlyDeliveryBendsTheCountInsteadOfMovingIt) {
    CaptureClock clock;
    Server server(1.0, 3);
    server.run(clock, 20, 4ms, 1ms);
    // The server's scheduling gets 3 ms quicker for good: the stamps are now 3 ms late.
    const auto deliveries = server.run(clock, 120, 1ms, 1ms);
    // Never more than a microsecond between fragments (200 ppm of 10 ms is 2 us).
    EXPECT_LE(largestStep(deliveries), 2us);
    EXPECT_NEAR(
        static_cast<double>((deliveries.back().stamp.at - deliveries.back().captured).count()), 1e6,
        1.2e6);
}

TEST(CaptureClockTest, FollowsAServerClockThatRunsOffThePipelines) {
    for (const double rate : {1.0 - 80e-6, 1.0 + 80e-6}) {
        CaptureClock clock;
        Server server(rate, 5);
        const auto deliveries = server.run(clock, 600);
        std::vector<Server::Delivery> settled(deliveries.begin() + 300, deliveries.end());
        EXPECT_LE(largestStep(settled), 3us) << rate;
        // Within a few milliseconds of the capture after ten minutes (unfollowed: 48 ms).
        const auto& last = deliveries.back();
        EXPECT_NEAR(static_cast<double>((last.stamp.at - last.captured).count()), 2e6, 3e6) << rate;
    }
}

TEST(CaptureClockTest, AHoleInTheStreamStartsTheCountAgain) {
    CaptureClock clock;
    Server server;
    server.run(clock, 5);
    server.skip(400ms);
    const auto after = server.run(clock, 1);
    EXPECT_TRUE(after.front().stamp.discontinuity);
    EXPECT_NEAR(static_cast<double>((after.front().stamp.at - after.front().captured).count()),
                4.5e6, 2.6e6);
    EXPECT_FALSE(after[1].stamp.discontinuity);
    // A late delivery short of a hole is only late.
    CaptureClock other;
    Server slow;
    slow.run(other, 5);
    const auto late = slow.run(other, 1, 200ms, 0ms);
    EXPECT_FALSE(late.front().stamp.discontinuity);
    EXPECT_EQ(largestStep(late), 0ns);
}

}  // namespace
}  // namespace voicedock
