/*
 * Tests CallViewModel, the object a panel reads, on top of the VoiceCallTest fixture, which drives
 * a call through a fake peer and a scheduler. Changes from the call reach the model only when
 * settle() runs the scheduler's later turn, so each test acts on the peer or the model and then
 * settles before reading. The cases cover the coalescing of updates, the portrait decoding rules,
 * the controls that are forwarded to the call, the microphone menu, the retry path and the failure
 * line. One case checks that a model destroyed before its pending read runs is not reached.
 */
#include "ui/CallViewModel.h"

#include "call/VoiceCallTest.h"

#include "ui/CallPanelSize.h"

#include <gmock/gmock.h>
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSignalSpy>

#include <algorithm>

namespace voicedock::testing {
namespace {

using ui::CallViewModel;

// Adds to the call fixture a factory for the model under test and a count of its close callbacks.
class CallViewModelTest : public VoiceCallTest {
  protected:
    std::unique_ptr<CallViewModel> makeModel() {
        // The model shares the fixture's call and scheduler, and its close callback only
        // increments closes, so a test can check that close() reached it.
        return std::make_unique<CallViewModel>(call, scheduler, [this] { ++closes; });
    }

    int closes = 0;
};

// Two level reports and two caption deltas arrive in one turn. After settle the model has read
// them once: one signal of each kind, the last level, and one caption row holding both deltas
// joined.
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

    // The scheduler's turn runs here, which is when the model reads the call.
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

// Encodes a solid RGB32 image of the given size in a Qt image format, so each case has real
// encoded bytes of a known size.
std::vector<std::uint8_t> encoded(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x3D, 0x5A, 0x80));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return {bytes.begin(), bytes.end()};
}

// A JPEG whose frame header claims another size than its data holds.
std::vector<std::uint8_t> declaring(std::vector<std::uint8_t> jpeg, int width, int height) {
    // The marker is the baseline start-of-frame marker defined by the JPEG standard; the first
    // match is taken as the frame header.
    const std::array<std::uint8_t, 2> frame{0xFF, 0xC0};
    const auto at = std::search(jpeg.begin(), jpeg.end(), frame.begin(), frame.end());
    EXPECT_NE(at, jpeg.end());
    // Marker, length, precision, then height and width, big-endian.
    at[5] = static_cast<std::uint8_t>(height >> 8);
    at[6] = static_cast<std::uint8_t>(height & 0xFF);
    at[7] = static_cast<std::uint8_t>(width >> 8);
    at[8] = static_cast<std::uint8_t>(width & 0xFF);
    return jpeg;
}

struct PortraitCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    QSize decoded;  // empty: no portrait
};

// Each case checks whether a portrait is accepted, and at what size it is decoded. A 1600x1200
// image is 4:3, so the expected size keeps that ratio with its height equal to the largest
// diameter. A 120x90 image stays as it is. PNG and SVG are refused even though they are real
// images, and the two doctored JPEGs are refused because of the size their header declares,
// although their data is 64x64.
TEST_F(CallViewModelTest, ThePortraitIsAJPEGOfASaneSizeDecodedToTheSizeItIsShownAt) {
    const int side = static_cast<int>(ui::CallPanelSize::kMaximumDiameter);
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="300">)"
                            R"(<rect width="300" height="300" fill="red"/></svg>)";
    const std::vector<PortraitCase> cases{
        {"large JPEG: decoded to cover the largest portrait", encoded(1600, 1200, "JPEG"),
         QSize(side * 4 / 3, side)},
        {"small JPEG: never enlarged", encoded(120, 90, "JPEG"), QSize(120, 90)},
        {"PNG", encoded(300, 300, "PNG"), {}},
        {"SVG", std::vector<std::uint8_t>(svg.begin(), svg.end()), {}},
        {"JPEG declaring a side past the bound", declaring(encoded(64, 64, "JPEG"), 5000, 300), {}},
        {"JPEG declaring too many pixels", declaring(encoded(64, 64, "JPEG"), 4000, 4000), {}},
        {"not an image", {1, 2, 3}, {}},
    };
    for (const PortraitCase& c : cases) {
        // A fresh grant and call are created for each case before the model is built, so the model
        // reads that case's portrait bytes.
        VoiceGrant grant = defaultGrant();
        grant.portraitJPEG = c.bytes;
        create(grant);
        const auto model = makeModel();
        EXPECT_EQ(model->hasPortrait(), !c.decoded.isEmpty()) << c.name;
        if (!c.decoded.isEmpty()) {
            EXPECT_EQ(model->portrait().size(), c.decoded) << c.name;
        }
    }
}

// The controls act on the call directly: selections show up in selectedMicrophoneID without a
// settle, and mute is checked after one.
TEST_F(CallViewModelTest, TheControlsReachTheCall) {
    FakePeer& peer = goLive();
    const auto model = makeModel();
    // Two devices, no device selected, and no selection failure.
    peer.reportMicrophones({{"mic-a", "Desk"}, {"mic-b", "Headset"}}, std::nullopt, false);
    settle();

    model->toggleMute();
    settle();
    EXPECT_TRUE(call->muted());
    EXPECT_TRUE(model->muted());
    EXPECT_EQ(model->statusText(),
              QString::fromStdString(call->copy().text(VoiceCopy::Key::muted)));

    // Index 0 is the system default, so index 2 is the second device, mic-b. Index 3 is past the
    // end, and the selection stays empty.
    model->selectMicrophoneAt(2);
    EXPECT_EQ(call->selectedMicrophoneID(), "mic-b");
    model->selectMicrophoneAt(0);
    EXPECT_EQ(call->selectedMicrophoneID(), std::nullopt);
    model->selectMicrophoneAt(3);
    EXPECT_EQ(call->selectedMicrophoneID(), std::nullopt);
    model->selectMicrophone(QString("mic-a"));
    EXPECT_EQ(call->selectedMicrophoneID(), "mic-a");
    // An empty QVariant chooses the system default, just as index 0 does.
    model->selectMicrophone(QVariant());
    EXPECT_EQ(call->selectedMicrophoneID(), std::nullopt);

    model->close();
    EXPECT_EQ(closes, 1);
}

TEST_F(CallViewModelTest, RetryStartsTheCallAgain) {
    // The queued false answer denies the microphone permission, so the call starts into a state
    // the model offers to retry, with no caption area and the errorInk tone.
    permission->answers.push_back(false);
    call->start();
    settle();
    const auto model = makeModel();
    ASSERT_TRUE(model->canRetry());
    EXPECT_FALSE(model->showsCaptionArea());
    EXPECT_EQ(model->statusTone(), "errorInk");

    // This time the permission is granted, so the model's start reaches the call, which moves to
    // connecting and shows the caption area again.
    permission->answers.push_back(true);
    model->start();
    settle();
    EXPECT_EQ(call->phase(), Phase::connecting);
    EXPECT_FALSE(model->canRetry());
    EXPECT_TRUE(model->showsCaptionArea());
}

// The menu always has the system default first, followed by one entry per device. A selected ID
// that is not among the reported devices (mic-gone) checks the default and shows its name, just as
// no selection does.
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
    // The third argument reports that selecting mic-a failed, which turns on the failure line.
    peer.reportMicrophones({{"mic-a", "Desk"}}, "mic-a", true);
    settle();
    EXPECT_TRUE(model->microphoneSelectionFailed());
    EXPECT_TRUE(model->showsFailureLine());

    // Once the call has ended, the failure line and the caption area are hidden, and the status
    // switches to the ended symbol.
    static_cast<void>(endCall(false));
    settle();
    EXPECT_TRUE(model->ended());
    EXPECT_FALSE(model->showsFailureLine());
    EXPECT_FALSE(model->showsCaptionArea());
    EXPECT_EQ(model->statusSymbol(), "phone.down");
}

// The speech level schedules a read, but the model is destroyed before settle runs it. The test
// passes when settle completes without reaching the destroyed model.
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
