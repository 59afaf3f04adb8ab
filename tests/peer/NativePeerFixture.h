/*
 * Shared fixture for NativePeer unit tests. It builds the peer on a fake WebRTC stack, a fake
 * device identity and capture inputs, a fake log, and a ManualScheduler whose virtual time tests
 * step by hand. connect spawns runConnect as a job, keeps the job in jobs_ and runs the scheduler
 * until idle, so on return the attempt has either finished or stopped at a wait; the returned
 * outcome records which. Every peer callback lands in the shared Reports, and offers_ collects
 * each offer that the default exchange answers.
 */
#pragma once

#include "async/ManualScheduler.h"
#include "peer/FakeRtcStack.h"
#include "peer/NativePeer.h"
#include "support/JobOutcome.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace voicedock::peer::testing {

using State = RtcConnectionState;
using ChannelState = RtcDataChannelState;

using Outcome = voicedock::testing::JobOutcome<void>;

// Holds the peer for as long as its connect runs.
inline async::Task<void> runConnect(std::shared_ptr<NativePeer> peer,
                                    VoicePeer::Exchange exchange) {
    co_await peer->connect(std::move(exchange));
}

// Records each offer in the shared list and answers with a fixed SDP. The vector is held by
// shared_ptr, so each exchange lambda that copies it keeps it alive.
inline async::Task<std::string> answer(std::shared_ptr<std::vector<std::string>> offers,
                                       std::string offer) {
    offers->push_back(std::move(offer));
    co_return "v=0 answer\r\n";
}

// The unreachable co_return makes this a coroutine. The exception is therefore stored in the
// returned Task and rises at the co_await inside connect, instead of escaping the call that builds
// the exchange.
inline async::Task<std::string> refuse(std::string) {
    throw std::runtime_error("the service said no");
    co_return "";
}

// The peer on a fake WebRTC stack, fake audio devices and virtual time.
class NativePeerTest : public ::testing::Test {
  protected:
    std::shared_ptr<NativePeer> makePeer() {
        // Makes a fresh Reports on each call. reports_ then points at the newest peer's, while an
        // earlier peer's callbacks keep writing to their own through the captured shared_ptr.
        auto reports = std::make_shared<Reports>();
        reports_ = reports;
        return NativePeer::create(
            {
                .onReady = [reports] { ++reports->ready; },
                .onFailure = [reports](std::string text) { reports->failures.push_back(text); },
                .onEvent = [reports](nlohmann::json event) { reports->events.push_back(event); },
                .onSpeechLevel = [reports](double level) { reports->levels.push_back(level); },
                .onStopRingback = [reports] { ++reports->stopRingback; },
            },
            {scheduler_, stack_, identity_, inputs_, log_});
    }

    std::shared_ptr<Outcome> connect(VoicePeer::Exchange exchange = {}) {
        // An empty exchange means the default: log the offer in offers_ and answer with the fixed
        // SDP.
        if (!exchange) {
            exchange = [offers = offers_](std::string offer) { return answer(offers, offer); };
        }
        auto outcome = std::make_shared<Outcome>();
        // The job is kept in jobs_ so a test can cancel the attempt later, as the cancel tests do
        // with jobs_.back().
        jobs_.push_back(async::spawn(scheduler_, voicedock::testing::recordSharedOutcome(
                                                     runConnect(peer_, exchange), outcome)));
        // Virtual time does not move here (CompleteGatheringNeedsNoWait checks that now() is
        // unchanged). connect therefore returns with the attempt finished or parked on a timer or
        // other wait.
        scheduler_.runUntilIdle();
        return outcome;
    }

    // Connects and brings the call up.
    std::shared_ptr<FakeRtcFactory> connectReady(std::shared_ptr<FakeRtcFactory> factory = {}) {
        if (!factory) {
            factory = stack_->prepare();
        }
        auto outcome = connect();
        EXPECT_TRUE(outcome->succeeded()) << outcome->errorMessage();
        // These are both halves of readiness: the peer reports ready only once the connection is
        // connected and the channel is open.
        factory->connection->deliverState(State::connected);
        factory->connection->channel->deliverState(ChannelState::open);
        scheduler_.runUntilIdle();
        EXPECT_TRUE(peer_->ready());
        return factory;
    }

    // One headset for both directions, as the system defaults.
    void useBluetoothHeadset() {
        using audio::AudioDeviceRef;
        identity_->add(AudioDeviceRef::source(1), "headset_in");
        identity_->add(AudioDeviceRef::sink(2), "headset_out");
        // Both devices are marked Bluetooth and related to the same source and sink pair, so each
        // one knows its partner.
        for (auto& device : identity_->devices) {
            device.transport = audio::AudioTransport::bluetooth;
            device.related = std::vector{AudioDeviceRef::source(1), AudioDeviceRef::sink(2)};
        }
        identity_->defaultInput = 1;
        identity_->defaultOutput = 2;
    }

    struct Reports {
        int ready = 0;
        int stopRingback = 0;
        std::vector<std::string> failures;
        std::vector<nlohmann::json> events;
        std::vector<double> levels;
    };

    async::ManualScheduler scheduler_;
    std::shared_ptr<FakeRtcStack> stack_ = std::make_shared<FakeRtcStack>();
    std::shared_ptr<audio::testing::FakeDeviceIdentity> identity_ =
        std::make_shared<audio::testing::FakeDeviceIdentity>();
    std::shared_ptr<audio::testing::FakeCaptureOnlyInputFactory> inputs_ =
        std::make_shared<audio::testing::FakeCaptureOnlyInputFactory>();
    std::shared_ptr<audio::testing::FakeLogChannel> log_ =
        std::make_shared<audio::testing::FakeLogChannel>();
    std::shared_ptr<std::vector<std::string>> offers_ =
        std::make_shared<std::vector<std::string>>();
    std::shared_ptr<Reports> reports_;
    // Declared after every member that makePeer reads, since members initialise in declaration
    // order; placed earlier, it would pass uninitialised pointers to the peer.
    std::shared_ptr<NativePeer> peer_ = makePeer();
    std::vector<async::Job> jobs_;
};

}  // namespace voicedock::peer::testing
