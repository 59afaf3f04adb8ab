#include "peer/PeerCallHarness.h"

#include "audio/pulse/PulseRecordStream.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace voicedock::peer::testing {
namespace {

using namespace std::chrono_literals;

// What the speaker plays, heard on its monitor: the loudest sample so far, linear.
class SpeakerTap {
  public:
    explicit SpeakerTap(std::shared_ptr<audio::PulseConnection> connection)
        : stream_(audio::PulseRecordStream::open(
              std::move(connection),
              "speaker.monitor",
              {},
              [this](std::span<const std::byte> frames) { hear(frames); })) {}

    bool listening() const { return stream_ != nullptr; }
    double peak() const { return peak_.load() / 32768.0; }

  private:
    void hear(std::span<const std::byte> frames) {
        int loudest = peak_.load();
        for (std::size_t at = 0; at + 1 < frames.size(); at += 2) {
            std::int16_t sample = 0;
            std::memcpy(&sample, frames.data() + at, sizeof sample);
            loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
        }
        peak_ = loudest;
    }

    std::atomic<int> peak_{0};
    std::unique_ptr<audio::PulseRecordStream> stream_;
};

// The longest the loop went without coming back from a turn (its own 2 ms naps aside).
class StallMeter {
  public:
    std::function<bool()> watch() {
        last_ = std::chrono::steady_clock::now();
        return [this] {
            const auto now = std::chrono::steady_clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
            return false;
        };
    }
    std::chrono::steady_clock::duration longest() const { return longest_; }

  private:
    std::chrono::steady_clock::time_point last_;
    std::chrono::steady_clock::duration longest_{};
};

long long milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

class NativePeerSoundServer : public PeerCallTest {};

// The server going away mid-call shows only as errors of the pipeline's sound server elements:
// the connection itself stays up and the far side's audio keeps coming.
TEST_F(NativePeerSoundServer, ServerThatRestartsMidCallFailsTheCallAndTheNextCarriesAudioBothWays) {
    ASSERT_TRUE(playIntoMicrophone("mic_a"));
    auto peer = makePeer();
    connect(peer, answeredBy(*provider_));
    ASSERT_TRUE(runUntil([&] { return reports_->ready == 1; }));
    ASSERT_TRUE(runUntil([&] { return provider_->receivedPeak() > 0.05; }));

    pulse_.crash();
    stopPlayingIntoMicrophones();
    ASSERT_TRUE(runUntil([&] { return !reports_->failures.empty(); }));
    runFor(200ms);
    EXPECT_EQ(reports_->failures, std::vector<std::string>{"The native voice connection ended."});
    EXPECT_FALSE(peer->ready());

    // An attempt while there is no server fails at once.
    TestProvider other;
    ASSERT_TRUE(other.valid());
    auto whileGone = connect(peer, answeredBy(other));
    ASSERT_TRUE(runUntil([&] { return whileGone->done; }));
    EXPECT_EQ(whileGone->errorMessage(), "Could not initialize the native voice connection.");

    ASSERT_TRUE(pulse_.start()) << pulse_.error();
    ASSERT_TRUE(addDefaultDevices());
    ASSERT_TRUE(playIntoMicrophone("mic_a"));
    SpeakerTap speaker(pulseConnection_);
    ASSERT_TRUE(speaker.listening());
    auto again = connect(peer, answeredBy(other));
    ASSERT_TRUE(runUntil([&] { return reports_->ready == 2; })) << again->errorMessage();
    EXPECT_TRUE(runUntil([&] { return other.receivedPeak() > 0.05; }));
    EXPECT_TRUE(runUntil([&] { return speaker.peak() > 0.05; }));
    EXPECT_EQ(reports_->failures.size(), 1u);
}

TEST_F(NativePeerSoundServer, StalledServerLeavesTheMainThreadRunning) {
    auto peer = makePeer();
    connect(peer, answeredBy(*provider_));
    ASSERT_TRUE(runUntil([&] { return reports_->ready == 1; }));
    ASSERT_TRUE(runUntil([&] { return !reports_->microphones.empty(); }));

    StallMeter meter;
    ASSERT_TRUE(pulse_.freeze());
    static_cast<void>(runUntil(meter.watch(), 4s));
    const auto stalled = meter.longest();

    // A new attempt while it hangs fails at once (the call retries it later).
    auto next = makePeer();
    const auto attempting = std::chrono::steady_clock::now();
    auto attempt = connect(next, answeredBy(*provider_));
    EXPECT_TRUE(runUntil([&] { return attempt->done; }));
    EXPECT_LT(std::chrono::steady_clock::now() - attempting, 2s);
    EXPECT_EQ(attempt->errorMessage(), "Could not initialize the native voice connection.");

    // Answers again once the server does, and reports the microphones.
    ASSERT_TRUE(pulse_.thaw());
    const std::size_t reportsBefore = reports_->microphones.size();
    EXPECT_TRUE(runUntil([&] {
        return reports_->microphones.size() > reportsBefore &&
               !reports_->microphones.back().devices.empty();
    }));
    EXPECT_TRUE(peer->ready());

    ASSERT_TRUE(pulse_.freeze());
    runFor(1500ms);
    const auto closing = std::chrono::steady_clock::now();
    peer->close();
    const auto closed = std::chrono::steady_clock::now() - closing;
    ASSERT_TRUE(pulse_.thaw());

    std::cout << "[ stall    ] " << nameOf(pulse_.server())
              << ": longest main-thread stall while the server was stopped "
              << milliseconds(stalled) << " ms; closing the call " << milliseconds(closed)
              << " ms\n";
    // libpulse alone would hold it 30 s a request; the bounds leave room for a loaded machine.
    EXPECT_LT(stalled, 1500ms);
    EXPECT_LT(closed, 1500ms);
}

}  // namespace
}  // namespace voicedock::peer::testing
