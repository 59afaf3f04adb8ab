#include "peer/EchoRoom.h"
#include "peer/PeerCallHarness.h"
#include "peer/RoomFarSide.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace voicedock::peer::testing {
namespace {

using namespace std::chrono_literals;
using Clock = LevelSeries::Clock;

async::Task<std::string> answerFromRoom(RoomFarSide* farSide, std::string offer) {
    auto answer = farSide->answer(offer);
    if (!answer) {
        throw std::runtime_error("the far side could not answer");
    }
    co_return *answer;
}

std::string describe(const LevelSeries& levels) {
    char text[160];
    std::snprintf(text, sizeof text, "%zu windows: median %.1f, p90 %.1f, loudest %.1f dBFS",
                  levels.size(), levels.percentile(0.5).value_or(NAN),
                  levels.percentile(0.9).value_or(NAN), levels.loudest().value_or(NAN));
    return text;
}

// NativePeer in a room whose speaker is heard by its microphone; the far side is the agent.
class NativePeerEcho : public PeerCallTest {
  protected:
    void SetUp() override {
        PeerCallTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        room_ = std::make_unique<EchoRoom>(pulse_);
        ASSERT_TRUE(room_->open("speaker", "feed_mic_a", loopbackRate())) << room_->error();
        farSide_ = std::make_unique<RoomFarSide>(room_->agentSpeech());
        ASSERT_TRUE(farSide_->valid());
    }
    void TearDown() override {
        PeerCallTest::TearDown();
        farSide_.reset();
        room_.reset();
    }
    virtual LoopbackRate loopbackRate() const { return LoopbackRate::Fixed; }

    void startCall() {
        auto peer = makePeer();
        auto outcome = connect(peer, [farSide = farSide_.get()](std::string offer) {
            return answerFromRoom(farSide, std::move(offer));
        });
        ASSERT_TRUE(runUntil([&] { return reports_->ready == 1; }, 20s)) << outcome->errorMessage();
        ASSERT_TRUE(runUntil([&] { return farSide_->receiving(); }));
    }

    // What the far side received from 10 s to 30 s after it began to speak.
    LevelSeries agentOnly() {
        farSide_->setSpeaking(true);
        const auto start = Clock::now();
        runFor(kEchoAdaptation + kEchoMeasured + 200ms);
        return farSide_->received().between(start + kEchoAdaptation,
                                            start + kEchoAdaptation + kEchoMeasured);
    }

    // What the far side heard while the user said their sentence from now.
    LevelSeries userSentence() {
        const auto start = Clock::now();
        EXPECT_TRUE(room_->startUserSpeech());
        runFor(4500ms);
        room_->stopUserSpeech();
        // The sentence lasts 3.7 s; the call carries it within a few hundred milliseconds.
        return farSide_->received().between(start + 500ms, start + 4000ms);
    }

    std::unique_ptr<EchoRoom> room_;
    std::unique_ptr<RoomFarSide> farSide_;
};

TEST_F(NativePeerEcho, TheAgentsOwnVoiceDoesNotComeBackFromTheSpeakerAfterTenSeconds) {
    ASSERT_NO_FATAL_FAILURE(startCall());
    const LevelSeries echo = agentOnly();
    RecordProperty("residual_echo", describe(echo));
    std::printf("residual echo: %s\n", describe(echo).c_str());
    ASSERT_GE(echo.size(), 180u);
    EXPECT_LE(*echo.percentile(0.9), -60.0) << describe(echo);
    // An energy detector on the far side: no window loud enough to pass for the user speaking.
    EXPECT_LE(*echo.loudest(), -50.0) << describe(echo);
    EXPECT_TRUE(reports_->failures.empty());
}

// The loopback keeps retuning its rate: the canceller must follow the echo's drift.
class NativePeerEchoRetuned : public NativePeerEcho {
  protected:
    LoopbackRate loopbackRate() const override { return LoopbackRate::Retuned; }
};

TEST_F(NativePeerEchoRetuned, TheAgentsOwnVoiceStaysDownWhileTheLoopbackRetunesItsRate) {
    ASSERT_NO_FATAL_FAILURE(startCall());
    const LevelSeries echo = agentOnly();
    RecordProperty("residual_echo", describe(echo));
    std::printf("residual echo, retuned loopback: %s\n", describe(echo).c_str());
    ASSERT_GE(echo.size(), 180u);
    EXPECT_LE(*echo.percentile(0.9), -60.0) << describe(echo);
    // A step of the drift takes the echo a quarter of a sample off for a few looks before the
    // filter follows: what it leaves then must be suppressed, not passed for the user speaking.
    EXPECT_LE(*echo.loudest(), -50.0) << describe(echo);
    EXPECT_TRUE(reports_->failures.empty());
}

TEST_F(NativePeerEcho, TheUserIsHeardAsLoudOverTheAgentAsWhenTheAgentIsSilent) {
    ASSERT_NO_FATAL_FAILURE(startCall());
    runFor(1s);
    const auto alone = userSentence().meanPower();

    farSide_->setSpeaking(true);
    runFor(kEchoAdaptation);
    const auto overTheAgent = userSentence().meanPower();

    ASSERT_TRUE(alone && overTheAgent);
    std::printf("user alone %.1f dBFS, over the agent %.1f dBFS\n", *alone, *overTheAgent);
    EXPECT_GT(*alone, -40.0);
    EXPECT_LE(std::abs(*overTheAgent - *alone), 6.0)
        << "alone " << *alone << " dBFS, over the agent " << *overTheAgent << " dBFS";
}

}  // namespace
}  // namespace voicedock::peer::testing
