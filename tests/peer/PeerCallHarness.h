#pragma once

#include "async/Job.h"
#include "async/ManualScheduler.h"
#include "audio/PulseDaemon.h"
#include "audio/pulse/PulseConnection.h"
#include "peer/NativePeer.h"
#include "peer/PrivateNetwork.h"
#include "peer/TestProvider.h"
#include "support/JobOutcome.h"
#include "support/RunUntil.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace voicedock::peer::testing {

// What a peer reported through its callbacks.
struct PeerReports {
    int ready = 0;
    int stopRingback = 0;
    std::vector<std::string> failures;
    std::vector<nlohmann::json> events;
    std::vector<double> levels;
    struct Microphones {
        std::vector<audio::MicrophoneDevice> devices;
        std::optional<std::string> selected;
        bool routeFailed = false;
    };
    std::vector<Microphones> microphones;
};

// How one `connect` ended.
using ConnectOutcome = voicedock::testing::JobOutcome<void>;

// A call inside a private network, with a private sound server (a speaker and the microphone
// "mic_a" as defaults) and a GStreamer provider on the far side.
class PeerCallTest : public ::testing::Test {
  protected:
    static constexpr auto kStepLimit = std::chrono::seconds(10);

    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<NativePeer> makePeer(std::optional<std::string> preferredMicrophone = {});
    std::shared_ptr<ConnectOutcome> connect(const std::shared_ptr<NativePeer>& peer,
                                            VoicePeer::Exchange exchange);
    // An exchange that hands the offer to `provider` (after `delay`) and returns its answer,
    // with the `rejectedMedia` section turned down.
    static VoicePeer::Exchange answeredBy(TestProvider& provider,
                                          std::chrono::milliseconds delay = {},
                                          std::string rejectedMedia = {});

    // The speaker "speaker" and the microphone "mic_a" on the sound server, as defaults.
    ::testing::AssertionResult addDefaultDevices();
    // Plays a tone into the virtual microphone `sourceName` until the test ends.
    bool playIntoMicrophone(const std::string& sourceName);
    void stopPlayingIntoMicrophones();

    // The loop runs on real time, so that GStreamer's posts interleave with timers as they
    // would in production.
    bool runUntil(const std::function<bool()>& done,
                  async::Duration limit = std::chrono::seconds(10)) {
        return voicedock::testing::runUntil(scheduler_, done, limit,
                                            voicedock::testing::Pace::realTime);
    }
    void runFor(async::Duration duration) {
        static_cast<void>(runUntil([] { return false; }, duration));
    }

    PrivateNetwork network_;
    audio::testing::PulseDaemon pulse_;
    async::ManualScheduler scheduler_{async::BootClock::now()};
    std::shared_ptr<audio::PulseConnection> pulseConnection_;
    std::shared_ptr<PeerReports> reports_ = std::make_shared<PeerReports>();
    std::unique_ptr<TestProvider> provider_;
    std::vector<std::shared_ptr<NativePeer>> peers_;
    std::vector<async::Job> jobs_;
    std::vector<GstElement*> players_;
};

}  // namespace voicedock::peer::testing
