/*
 * Implements the call-test fixture. SetUp enters a private network, starts a private sound server
 * with default devices, and makes the shared Pulse connection and the far-side provider; TearDown
 * undoes this in reverse order. makePeer builds a NativePeer on the fixture's manual scheduler,
 * and each of its callbacks appends to the shared reports. connect spawns the peer's connect as a
 * job whose ending is stored in an outcome the test checks while running the loop.
 * playIntoMicrophone feeds a tone through a GStreamer pipeline, and answeredBy makes an exchange
 * that answers offers through a TestProvider.
 */
#include "peer/PeerCallHarness.h"

#include "async/CancelledError.h"
#include "audio/pulse/PulseDeviceIdentity.h"
#include "audio/pulse/PulseDiscardingInput.h"
#include "peer/SilentLog.h"
#include "peer/gst/GstRtcStack.h"

#include <gst/gst.h>

#include <stdexcept>

namespace voicedock::peer::testing {
namespace {

// Holds the peer for as long as its connect runs.
async::Task<void> runConnect(std::shared_ptr<NativePeer> peer, VoicePeer::Exchange exchange) {
    co_await peer->connect(std::move(exchange));
}

async::Task<std::string> provideAnswer(TestProvider* provider,
                                       std::string offer,
                                       std::chrono::milliseconds delay,
                                       std::string rejectedMedia) {
    if (delay.count() > 0) {
        const bool slept = co_await async::sleep(delay);
        // A false result means the sleep was cut short, which is treated as cancellation, so the
        // provider is never asked.
        if (!slept) {
            throw async::CancelledError();
        }
    }
    auto answer = provider->answer(offer, rejectedMedia);
    // An empty answer becomes an exception thrown out of the exchange task.
    if (!answer) {
        throw std::runtime_error("the provider could not answer");
    }
    co_return *answer;
}

}  // namespace

void PeerCallTest::SetUp() {
    ASSERT_TRUE(network_.enter()) << network_.error();
    ASSERT_TRUE(pulse_.start()) << pulse_.error();
    ASSERT_TRUE(addDefaultDevices());
    // GStreamer starts only after the network is entered, so any thread it starts begins inside
    // the private namespace.
    gst_init(nullptr, nullptr);
    pulseConnection_ = std::make_shared<audio::PulseConnection>();
    provider_ = std::make_unique<TestProvider>();
    ASSERT_TRUE(provider_->valid());
}

void PeerCallTest::TearDown() {
    // Peers close first and jobs are cancelled next. Then 50 ms of loop lets cancelled coroutines
    // and pending posts run before the jobs and peers are dropped.
    for (const auto& peer : peers_) {
        peer->close();
    }
    for (const auto& job : jobs_) {
        job.cancel();
    }
    runFor(std::chrono::milliseconds(50));
    jobs_.clear();
    peers_.clear();
    // Players stop before the sound server, and the sound server stops before the network is left,
    // the reverse of SetUp.
    stopPlayingIntoMicrophones();
    provider_.reset();
    pulseConnection_.reset();
    pulse_.stop();
    network_.leave();
}

std::shared_ptr<NativePeer> PeerCallTest::makePeer(std::optional<std::string> preferredMicrophone) {
    // Each callback captures its own copy of the shared pointer, so the reports stay alive for any
    // callback that fires late.
    auto reports = reports_;
    VoicePeerCallbacks callbacks{
        .onReady = [reports] { ++reports->ready; },
        .onFailure = [reports](std::string message) { reports->failures.push_back(message); },
        .onEvent = [reports](nlohmann::json event) { reports->events.push_back(event); },
        .onSpeechLevel = [reports](double level) { reports->levels.push_back(level); },
        .onStopRingback = [reports] { ++reports->stopRingback; },
    };
    auto peer = NativePeer::create(
        std::move(callbacks),
        {scheduler_, std::make_shared<gst::GstRtcStack>(scheduler_, pulseConnection_),
         std::make_shared<audio::PulseDeviceIdentity>(pulseConnection_),
         std::make_shared<audio::PulseDiscardingInputFactory>(pulseConnection_),
         std::make_shared<SilentLog>()});
    peer->observeMicrophones(
        std::move(preferredMicrophone),
        [reports](std::vector<audio::MicrophoneDevice> devices, std::optional<std::string> selected,
                  bool routeFailed) {
            reports->microphones.push_back({std::move(devices), std::move(selected), routeFailed});
        });
    // Every peer is kept so that TearDown can close it.
    peers_.push_back(peer);
    return peer;
}

std::shared_ptr<ConnectOutcome> PeerCallTest::connect(const std::shared_ptr<NativePeer>& peer,
                                                      VoicePeer::Exchange exchange) {
    auto outcome = std::make_shared<ConnectOutcome>();
    // The outcome is shared between the job and the caller, so the test can read how connect ended
    // after running the loop.
    jobs_.push_back(async::spawn(scheduler_, voicedock::testing::recordSharedOutcome(
                                                 runConnect(peer, std::move(exchange)), outcome)));
    return outcome;
}

::testing::AssertionResult PeerCallTest::addDefaultDevices() {
    if (!pulse_.addSpeaker("speaker") || !pulse_.addMicrophone("mic_a", "Desk Mic") ||
        !pulse_.pactl({"set-default-sink", "speaker"}) ||
        !pulse_.pactl({"set-default-source", "mic_a"})) {
        return ::testing::AssertionFailure() << "cannot add the speaker and the microphone";
    }
    return ::testing::AssertionSuccess();
}

bool PeerCallTest::playIntoMicrophone(const std::string& sourceName) {
    GError* error = nullptr;
    // Bursts of a tone, 200 ms on and 100 ms off, as a voice comes: the call's noise suppression
    // takes a steady tone for noise and, within seconds, down by 25 dB.
    const std::string description =
        "audiotestsrc is-live=true wave=ticks freq=660 sine-periods-per-tick=132 "
        "tick-interval=300000000 volume=0.5 ! audioconvert ! audioresample ! pulsesink "
        "device=feed_" +
        sourceName;
    // 132 periods at 660 Hz last 200 ms, and one tick every 300,000,000 ns leaves 100 ms of
    // silence between bursts.
    GstElement* player = gst_parse_launch(description.c_str(), &error);
    // The error is checked rather than the element alone, because gst_parse_launch can return a
    // partial pipeline along with an error; that element is released here.
    if (error) {
        g_error_free(error);
        if (player) {
            gst_object_unref(player);
        }
        return false;
    }
    // The player is recorded before it starts, so stopPlayingIntoMicrophones releases it even if
    // the state change fails.
    players_.push_back(player);
    return gst_element_set_state(player, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void PeerCallTest::stopPlayingIntoMicrophones() {
    for (GstElement* player : players_) {
        // Each pipeline is set to NULL before its reference is dropped, so its streaming threads
        // and its Pulse stream stop first.
        gst_element_set_state(player, GST_STATE_NULL);
        gst_object_unref(player);
    }
    players_.clear();
}

VoicePeer::Exchange PeerCallTest::answeredBy(TestProvider& provider,
                                             std::chrono::milliseconds delay,
                                             std::string rejectedMedia) {
    // The lambda holds the provider by reference, so the provider must outlive every connect that
    // uses this exchange; delay and rejectedMedia are copied in.
    return [&provider, delay, rejectedMedia](std::string offer) {
        return provideAnswer(&provider, std::move(offer), delay, rejectedMedia);
    };
}

}  // namespace voicedock::peer::testing
