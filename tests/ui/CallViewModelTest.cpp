#include "ui/CallViewModel.h"

#include "call/VoiceCallTest.h"

#include <gmock/gmock.h>
#include <QSignalSpy>

namespace voicedock::testing {
namespace {

using ui::CallViewModel;

class CallViewModelTest : public VoiceCallTest {
  protected:
    std::unique_ptr<CallViewModel> makeModel() {
        return std::make_unique<CallViewModel>(call, scheduler, [this] { ++closes; });
    }

    int closes = 0;
};

TEST_F(CallViewModelTest, ABurstOfChangesIsReadOnceOnALaterTurn) {
    FakePeer& peer = goLive();
    const auto model = makeModel();
    QSignalSpy levels(model.get(), &CallViewModel::speechLevelChanged);
    QSignalSpy states(model.get(), &CallViewModel::stateChanged);

    peer.speechLevel(0.2);
    peer.speechLevel(0.01);
    peer.event(agentDelta("item-1", "Hello"));
    peer.event(agentDelta("item-1", " there"));
    // Nothing is read inside the call's own turn.
    EXPECT_EQ(model->speechLevel(), 0);
    EXPECT_EQ(model->phase(), CallViewModel::Phase::listening);
    EXPECT_EQ(model->captions()->rowCount(), 0);

    settle();
    EXPECT_EQ(levels.count(), 1);
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(model->speechLevel(), 0.01);
    EXPECT_NEAR(model->glowLevel(), 15.0 / 47, 1e-12);
    EXPECT_EQ(model->phase(), CallViewModel::Phase::speaking);
    EXPECT_EQ(model->statusTone(), "signal");
    EXPECT_EQ(model->statusSymbol(), "waveform");
    ASSERT_EQ(model->captions()->rowCount(), 1);
    EXPECT_EQ(model->captions()
                  ->data(model->captions()->index(0), ui::CaptionListModel::textRole)
                  .toString(),
              "Hello there");
}

TEST_F(CallViewModelTest, TheControlsReachTheCall) {
    FakePeer& peer = goLive();
    const auto model = makeModel();
    peer.reportMicrophones({{"mic-a", "Desk"}, {"mic-b", "Headset"}}, std::nullopt, false);
    settle();

    model->toggleMute();
    settle();
    EXPECT_TRUE(call->muted());
    EXPECT_TRUE(model->muted());
    EXPECT_EQ(model->statusText(),
              QString::fromStdString(call->copy().text(VoiceCopy::Key::muted)));

    model->selectMicrophoneAt(2);
    EXPECT_EQ(call->selectedMicrophoneID(), "mic-b");
    model->selectMicrophoneAt(0);
    EXPECT_EQ(call->selectedMicrophoneID(), std::nullopt);
    model->selectMicrophoneAt(3);
    EXPECT_EQ(call->selectedMicrophoneID(), std::nullopt);
    model->selectMicrophone(QString("mic-a"));
    EXPECT_EQ(call->selectedMicrophoneID(), "mic-a");
    model->selectMicrophone(QVariant());
    EXPECT_EQ(call->selectedMicrophoneID(), std::nullopt);

    model->close();
    EXPECT_EQ(closes, 1);
}

TEST_F(CallViewModelTest, RetryStartsTheCallAgain) {
    permission->answers.push_back(false);
    call->start();
    settle();
    const auto model = makeModel();
    ASSERT_TRUE(model->canRetry());
    EXPECT_FALSE(model->showsCaptionArea());
    EXPECT_EQ(model->statusTone(), "errorInk");

    permission->answers.push_back(true);
    model->start();
    settle();
    EXPECT_EQ(call->phase(), Phase::connecting);
    EXPECT_FALSE(model->canRetry());
    EXPECT_TRUE(model->showsCaptionArea());
}

TEST_F(CallViewModelTest, TheMenuChecksTheDeviceInUseOrElseTheSystemDefault) {
    FakePeer& peer = goLive();
    const auto model = makeModel();
    const QString systemDefault =
        QString::fromStdString(call->copy().text(VoiceCopy::Key::systemDefaultMicrophone));
    struct Case {
        std::optional<std::string> selected;
        std::vector<bool> checked;
        QString value;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {true, false, false}, systemDefault},
        {"mic-b", {false, false, true}, "Headset"},
        {"mic-gone", {true, false, false}, systemDefault},
    };
    for (const auto& [selected, checked, value] : cases) {
        peer.reportMicrophones({{"mic-a", "Desk"}, {"mic-b", "Headset"}}, selected, false);
        settle();
        const QVariantList choices = model->microphoneChoices();
        ASSERT_EQ(choices.size(), 3);
        EXPECT_EQ(choices[0].toMap()["name"].toString(), systemDefault);
        std::vector<bool> shown;
        for (const QVariant& choice : choices) {
            shown.push_back(choice.toMap()["checked"].toBool());
        }
        EXPECT_EQ(shown, checked) << selected.value_or("default");
        EXPECT_EQ(model->microphoneValue(), value);
    }
}

TEST_F(CallViewModelTest, TheFailureLineShowsUntilTheCallEnds) {
    FakePeer& peer = goLive();
    const auto model = makeModel();
    peer.reportMicrophones({{"mic-a", "Desk"}}, "mic-a", true);
    settle();
    EXPECT_TRUE(model->microphoneSelectionFailed());
    EXPECT_TRUE(model->showsFailureLine());

    static_cast<void>(endCall(false));
    settle();
    EXPECT_TRUE(model->ended());
    EXPECT_FALSE(model->showsFailureLine());
    EXPECT_FALSE(model->showsCaptionArea());
    EXPECT_EQ(model->statusSymbol(), "phone.down");
}

TEST_F(CallViewModelTest, AModelGoneBeforeItsReadIsNotReached) {
    FakePeer& peer = goLive();
    auto model = makeModel();
    peer.speechLevel(0.5);
    model.reset();
    settle();
    SUCCEED();
}

}  // namespace
}  // namespace voicedock::testing
