/*
 * Tests NativePeer's microphone handling against the sound server run by PeerCallTest. They cover
 * a preferred source applied at connect and the fallback to the system default when it is
 * unplugged, a mute that keeps the microphone from the far side, and switching the source of a
 * running capture. Each test connects to the harness's provider and waits with runUntil for
 * readiness. It then checks through the server which sources are being recorded, and through
 * reports_->microphones what the peer reported.
 */
#include "peer/PeerCallHarness.h"

#include <algorithm>

namespace voicedock::peer::testing {
namespace {

class NativePeerMicrophones : public PeerCallTest {
  protected:
    // True only when the named source exists on the server and some recording stream currently
    // reads from it; an unknown name gives false.
    bool recordsFrom(const std::string& sourceName) {
        const auto index = pulse_.sourceIndex(sourceName);
        const auto sources = pulse_.recordingSources();
        return index && std::find(sources.begin(), sources.end(), *index) != sources.end();
    }
};

// Chosen by name at makePeer, mic_b must be the recorded source once the call is ready, with mic_a
// left idle, and the report must list both devices.
TEST_F(NativePeerMicrophones, PreferredMicrophoneIsAppliedAtConnectAndItsLossFallsBack) {
    const auto usbMic = pulse_.addMicrophone("mic_b", "USB Mic");
    ASSERT_TRUE(usbMic);
    auto peer = makePeer("mic_b");
    connect(peer, answeredBy(*provider_));
    ASSERT_TRUE(runUntil([&] { return reports_->ready == 1; }));
    ASSERT_TRUE(runUntil([&] { return recordsFrom("mic_b"); }));
    EXPECT_FALSE(recordsFrom("mic_a"));
    ASSERT_FALSE(reports_->microphones.empty());
    const auto applied = reports_->microphones.back();
    EXPECT_EQ(applied.selected, "mic_b");
    EXPECT_FALSE(applied.routeFailed);
    EXPECT_EQ(applied.devices,
              (std::vector<audio::MicrophoneDevice>{{"mic_a", "Desk Mic"}, {"mic_b", "USB Mic"}}));

    // Unplugged: within about a second the call follows the system default, and says so.
    ASSERT_TRUE(pulse_.removeMicrophone(*usbMic));
    // A selection of nullopt in the latest report means the peer has dropped its preference and
    // follows the default; the 5 s bound leaves room around the roughly one-second follow-up.
    ASSERT_TRUE(
        runUntil([&] { return !reports_->microphones.back().selected; }, std::chrono::seconds(5)));
    const auto fallback = reports_->microphones.back();
    EXPECT_FALSE(fallback.routeFailed);
    EXPECT_EQ(fallback.devices, (std::vector<audio::MicrophoneDevice>{{"mic_a", "Desk Mic"}}));
    EXPECT_TRUE(runUntil([&] { return recordsFrom("mic_a"); }));
    EXPECT_TRUE(reports_->failures.empty());
    EXPECT_TRUE(peer->ready());
}

// Audio is played into mic_a before the call. A peak under 0.01 while muted and over 0.05 after
// unmuting shows that the mute gates what is sent, and canSendCanonicalTurn follows the mute.
TEST_F(NativePeerMicrophones, MicrophoneReachesTheFarSideOnlyWhenUnmuted) {
    ASSERT_TRUE(playIntoMicrophone("mic_a"));
    auto peer = makePeer();
    peer->setMuted(true);
    connect(peer, answeredBy(*provider_));
    ASSERT_TRUE(runUntil([&] { return reports_->ready == 1 && recordsFrom("mic_a"); }));

    runFor(std::chrono::milliseconds(1500));
    EXPECT_LT(provider_->receivedPeak(), 0.01);
    EXPECT_FALSE(peer->canSendCanonicalTurn());

    peer->setMuted(false);
    EXPECT_TRUE(runUntil([&] { return provider_->receivedPeak() > 0.05; }));
    EXPECT_TRUE(peer->canSendCanonicalTurn());
}

TEST_F(NativePeerMicrophones, SelectingAMicrophoneSwitchesTheRunningCapture) {
    ASSERT_TRUE(pulse_.addMicrophone("mic_b", "USB Mic"));
    auto peer = makePeer();
    // Before a connection there is no capture to switch, so the call returns false and no report
    // is made.
    EXPECT_FALSE(peer->selectMicrophone("mic_b"));  // no connection yet
    EXPECT_TRUE(reports_->microphones.empty());

    connect(peer, answeredBy(*provider_));
    ASSERT_TRUE(runUntil([&] { return reports_->ready == 1 && recordsFrom("mic_a"); }));
    EXPECT_TRUE(peer->selectMicrophone("mic_b"));
    EXPECT_EQ(reports_->microphones.back().selected, "mic_b");
    EXPECT_TRUE(runUntil([&] { return recordsFrom("mic_b") && !recordsFrom("mic_a"); }));

    // nullopt selects the system default again, which is mic_a here.
    EXPECT_TRUE(peer->selectMicrophone(std::nullopt));
    EXPECT_EQ(reports_->microphones.back().selected, std::nullopt);
    EXPECT_TRUE(runUntil([&] { return recordsFrom("mic_a") && !recordsFrom("mic_b"); }));
}

}  // namespace
}  // namespace voicedock::peer::testing
