/*
 * Checks the call panel's keyboard handling on a shown, active window: Return retries after a
 * microphone refusal, Escape closes the panel, and Tab, Backtab and Space move and use the focus
 * ring. Each test first brings the call to a phase, then calls showActive so key clicks reach a
 * focused window, and calls press to render after each key. ringed reports which control shows its
 * focus ring, and the close counter records the panel's close requests.
 */
#include "ui/PanelTest.h"

#include <gmock/gmock.h>
#include <QTest>

namespace voicedock::testing {
namespace {

class PanelKeyboardTest : public PanelTest {
  protected:
    void showActive() {
        showPanel();
        view->requestActivate();
        // Key clicks sent before the window is active would not reach the focused control.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    void press(Qt::Key key) {
        QTest::keyClick(view.get(), key);
        render();
    }

    // The control that has the keyboard focus with its ring shown.
    QString ringed() const {
        // Searches every descendant of the root, and returns the first whose direct child
        // "focusRing" is visible while it holds active focus; it returns an empty string when none
        // does.
        for (auto* control : view->rootObject()->findChildren<QQuickItem*>()) {
            const auto* ring =
                control->findChild<QQuickItem*>("focusRing", Qt::FindDirectChildrenOnly);
            if (control->hasActiveFocus() && ring && ring->isVisible()) {
                return control->objectName();
            }
        }
        return {};
    }
};

TEST_F(PanelKeyboardTest, ReturnRetries) {
    // The queued refusal makes the first microphone request fail, so the call stops in
    // microphoneUnavailable.
    permission->answers.push_back(false);
    call->start();
    settle();
    showActive();
    ASSERT_EQ(call->phase(), Phase::microphoneUnavailable);

    press(Qt::Key_Return);
    // Return makes a second permission request, which moves the call on to connecting.
    EXPECT_EQ(permission->requests, 2);
    EXPECT_EQ(call->phase(), Phase::connecting);

    // Without a retry on offer, Return does nothing.
    press(Qt::Key_Return);
    EXPECT_EQ(permission->requests, 2);
}

TEST_F(PanelKeyboardTest, EscapeEndsALiveCallAndClosesAnEndedOne) {
    goLive();
    showActive();
    press(Qt::Key_Escape);
    // The close callback given to the view model counts each close request.
    EXPECT_EQ(closes, 1);

    // The call's result is not needed here; only the ended panel with its close button matters.
    static_cast<void>(endCall(false));
    render();
    ASSERT_TRUE(item("closeButton"));
    press(Qt::Key_Escape);
    EXPECT_EQ(closes, 2);
}

TEST_F(PanelKeyboardTest, TabMovesTheFocusRingAcrossTheControls) {
    goLive();
    showActive();
    // No control shows a ring until the keyboard moves focus.
    EXPECT_EQ(ringed(), "");

    std::vector<QString> order;
    for (int i = 0; i < 3; ++i) {
        press(Qt::Key_Tab);
        order.push_back(ringed());
        if (i == 0) {
            screenshot("focus-ring");
        }
    }
    EXPECT_THAT(order,
                ::testing::ElementsAre("muteButton", "privateVoiceMicrophoneMenu", "endButton"));

    // Space presses the focused control.
    press(Qt::Key_Backtab);
    // Two steps back from endButton lead back to muteButton.
    press(Qt::Key_Backtab);
    ASSERT_EQ(ringed(), "muteButton");
    press(Qt::Key_Space);
    EXPECT_TRUE(call->muted());
}

}  // namespace
}  // namespace voicedock::testing
