/*
 * Renders the call panel in each phase, layout direction, appearance and host style, saving
 * screenshots and checking what the panel shows and what it exposes to accessibility. Each test
 * builds a call through the PanelTest fixture and drives a FakePeer with readiness, events,
 * microphone reports, failures and speech levels. It then calls settle so the call reacts, and
 * shoot draws the panel at the tall and short sizes and runs the same check at each. Helpers find
 * items by object name, read the accessible tree, and click or hover at an item's centre to open
 * the microphone menu and its tip. PanelDirectionTest repeats one layout test for one
 * left-to-right and two right-to-left locales.
 */
#include "ui/PanelTest.h"

#include "ui/CallPalette.h"
#include "ui/CallPanelSize.h"
#include "ui/SpeechGlow.h"

#include <gmock/gmock.h>
#include <QCoreApplication>
#include <QTest>

#include <functional>

namespace voicedock::testing {
namespace {

using Key = VoiceCopy::Key;

// Names a screenshot by its size, for example 360x520 for a view 360 wide and 520 high.
std::string sizeName(QSize size) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

class CallPanelScreenshotTest : public PanelTest {
  protected:
    // Both speakers, the last caption still open.
    void converse(FakePeer& peer) {
        peer.event(
            userDone("user-1", "Can you check the train times to Bologna tomorrow morning?"));
        peer.event(agentDone("agent-1",
                             "Of course. The first fast train leaves at 6:40 and arrives at 8:05; "
                             "there is another at 7:15."));
        peer.event(userDone("user-2", "Great, book the 7:15 please."));
        peer.event(agentDone("agent-2", "Done. You are in coach 5, seat 12A."));
        // A delta rather than a done, so this caption stays open. The listening test expects it to
        // be named with the speaker label and this partial text.
        peer.event(userDelta("user-3", "And a return ticket for the"));
    }

    // Draws the panel at both sizes; `check` runs against each.
    void shoot(
        const std::string& name,
        const std::function<void()>& check = [] {}) {
        // Only the first size builds the view. The second resizes the same view, so the panel is
        // not rebuilt between the two shots, and a test that resets view beforehand gets a fresh
        // one.
        for (const QSize size : {kTall, kShort}) {
            if (!view) {
                showPanel(size);
            } else {
                resize(size);
            }
            screenshot(name + "-" + sizeName(size));
            check();
        }
    }

    // A missing item counts as not visible rather than as a failure, so checks for absent controls
    // pass whether the item is hidden or was never built.
    bool visible(const char* objectName) const {
        const QQuickItem* found = item(objectName);
        return found && found->isVisible();
    }

    QString statusName() const {
        const auto status = accessibleWithIdentifier("privateVoiceStatus");
        // Returns an empty string when no node carries the status identifier, so a comparison with
        // the expected text fails instead of dereferencing nothing.
        return status ? status->name : QString();
    }

    // Screen readers speak names, descriptions and values: none carries an identifier meant
    // for automation, ours or a device's.
    void expectNothingSpokenIsAnIdentifier() const {
        const auto nodes = accessibleTree();
        // An empty tree would let the loops below pass vacuously, so it is a fatal failure.
        ASSERT_FALSE(nodes.empty());
        for (const AccessibleNode& node : nodes) {
            for (const QString& spoken : {node.name, node.description, node.value}) {
                // Each spoken string is searched for a substring, so an identifier embedded in a
                // longer name is caught too.
                for (const char* identifier : {"privateVoice", "mic-a", "mic-b"}) {
                    EXPECT_FALSE(spoken.contains(QLatin1String(identifier)))
                        << spoken.toStdString();
                }
            }
        }
    }

    // Clicks the middle of an item, in the panel or in one of its popups.
    void click(const QQuickItem* target) {
        // mapToScene turns the item's local centre into view coordinates, which QTest needs. Items
        // inside popups map into the same scene.
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
        // Rendering after the click lays out any popup it opened before the caller inspects it.
        render();
    }

    // Rests the pointer on the microphone menu button until its tip opens.
    QObject* hoverMicrophoneMenu() {
        QQuickItem* button = item("privateVoiceMicrophoneMenu");
        auto* tip = view->rootObject()->findChild<QObject*>("microphoneTip");
        if (!tip) {
            ADD_FAILURE() << "no tip";
            return nullptr;
        }
        // Moving to a far corner first makes the next move an entry into the button, so hovering
        // starts afresh even if the pointer already rested there.
        QTest::mouseMove(view.get(), QPoint(2, 2));
        QTest::mouseMove(view.get(),
                         button->mapToScene({button->width() / 2, button->height() / 2}).toPoint());
        // Waits up to 5000 ms for the tip to open. A timeout records a failure but still returns
        // the tip, so callers assert that it opened.
        EXPECT_TRUE(QTest::qWaitFor([&] { return tip->property("opened").toBool(); }, 5000));
        render();
        return tip;
    }

    QObject* microphoneChoices() const {
        return view->rootObject()->findChild<QObject*>("microphoneChoices");
    }

    // The entries of the open microphone menu: text and whether checked.
    std::vector<std::pair<QString, bool>> menuEntries() const {
        std::vector<std::pair<QString, bool>> entries;
        QObject* menu = microphoneChoices();
        // count includes the entry titled with the microphone label and the system-default entry
        // as well as the devices, as the expected lists in the menu tests show.
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            const QQuickItem* entry = menuEntry(i);
            entries.emplace_back(entry->property("text").toString(),
                                 entry->property("checked").toBool());
        }
        return entries;
    }

    QQuickItem* menuEntry(int index) const {
        QQuickItem* entry = nullptr;
        // itemAt is reached through the meta-object system because the menu is a QML object. If
        // the call fails, entry stays null.
        QMetaObject::invokeMethod(microphoneChoices(), "itemAt", Q_RETURN_ARG(QQuickItem*, entry),
                                  Q_ARG(int, index));
        return entry;
    }
};

TEST_F(CallPanelScreenshotTest, Connecting) {
    call->start();
    settle();
    // The peer is never made ready, so the call stays in connecting.
    ASSERT_EQ(call->phase(), Phase::connecting);
    shoot("connecting", [&] {
        EXPECT_EQ(statusName(), text(Key::connecting));
        EXPECT_TRUE(visible("captionsEmpty"));
        EXPECT_TRUE(visible("muteButton"));
        EXPECT_FALSE(visible("retryButton"));
        EXPECT_TRUE(accessibleNamed(text(Key::mute), QAccessible::Button));
        // The mute control is shown and named, but stays disabled until a connection is live.
        EXPECT_FALSE(item("muteButton")->isEnabled());
        EXPECT_TRUE(accessibleNamed(text(Key::end), QAccessible::Button));
        EXPECT_TRUE(accessibleNamed(text(Key::title), QAccessible::Heading));
        EXPECT_TRUE(accessibleNamed("Mira", QAccessible::Heading));
        EXPECT_TRUE(accessibleNamed(text(Key::captions), QAccessible::Heading));
        // Without a portrait, the panel shows the upper-cased first letter of the agent name.
        EXPECT_EQ(item("initial")->property("text").toString(), "M");
    });
}

TEST_F(CallPanelScreenshotTest, ListeningWithCaptions) {
    FakePeer& peer = goLive();
    peer.reportMicrophones({{"mic-a", "Desk Microphone"}, {"mic-b", "USB Headset"}}, "mic-b",
                           false);
    converse(peer);
    settle();
    ASSERT_EQ(call->phase(), Phase::listening);
    shoot("listening-captions", [&] {
        EXPECT_EQ(statusName(), text(Key::listening));
        EXPECT_TRUE(visible("captionList"));
        EXPECT_FALSE(visible("captionsEmpty"));
        EXPECT_FALSE(visible("jumpToLatest"));
        EXPECT_TRUE(accessibleNamed(text(Key::mute), QAccessible::Button));
        EXPECT_TRUE(item("muteButton")->isEnabled());
        const auto menu = accessibleWithIdentifier("privateVoiceMicrophoneMenu");
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->name, text(Key::microphone));
        // The device in use is spoken by its name, never by its identifier.
        EXPECT_TRUE(accessibleNamed("USB Headset", QAccessible::StaticText));
        // A caption list item is named as the speaker label, a comma and a space, then the caption
        // text, here the one still open.
        EXPECT_TRUE(accessibleNamed(text(Key::you) + ", And a return ticket for the",
                                    QAccessible::ListItem));
        expectNothingSpokenIsAnIdentifier();
    });
}

TEST_F(CallPanelScreenshotTest, SpeakingWithAHighLevelGlow) {
    // A portrait replaces the initial, which the check below expects to be hidden.
    create([] {
        VoiceGrant grant = defaultGrant();
        grant.portraitJPEG = portraitJPEG();
        return grant;
    }());
    FakePeer& peer = goLive();
    peer.event(userDone("user-1", "What's the weather like in Lisbon?"));
    peer.event(agentDelta("agent-1", "Sunny and 24 degrees, with a light breeze from"));
    peer.speechLevel(0.3);
    settle();
    ASSERT_EQ(call->phase(), Phase::speaking);
    shoot("speaking-glow", [&] {
        EXPECT_EQ(statusName(), text(Key::speaking));
        // shownLevel must equal the raw level mapped through SpeechGlow::level, so the panel and
        // the glow's own mapping must agree.
        EXPECT_DOUBLE_EQ(item("speechGlow")->property("shownLevel").toDouble(),
                         ui::SpeechGlow::level(0.3));
        EXPECT_FALSE(visible("initial"));
    });
}

TEST_F(CallPanelScreenshotTest, Muted) {
    goLive();
    // Muting while live also renames the control, so it is announced by the unmute text.
    call->toggleMute();
    settle();
    shoot("muted", [&] {
        EXPECT_EQ(statusName(), text(Key::muted));
        EXPECT_TRUE(accessibleNamed(text(Key::unmute), QAccessible::Button));
    });
}

TEST_F(CallPanelScreenshotTest, Reconnecting) {
    FakePeer& peer = goLive();
    peer.event(userDone("user-1", "Are you still there?"));
    // A peer failure during a live call moves it to reconnecting rather than ending it.
    peer.fail();
    settle();
    ASSERT_EQ(call->phase(), Phase::reconnecting);
    shoot("reconnecting", [&] { EXPECT_EQ(statusName(), text(Key::reconnecting)); });
}

TEST_F(CallPanelScreenshotTest, MicrophoneUnavailableOffersRetry) {
    // Queued before start, so the first permission request is refused. The call then has no
    // microphone, retry replaces mute, and the captions are hidden.
    permission->answers.push_back(false);
    call->start();
    settle();
    ASSERT_EQ(call->phase(), Phase::microphoneUnavailable);
    shoot("microphone-unavailable", [&] {
        EXPECT_EQ(statusName(), text(Key::microphoneUnavailable));
        EXPECT_TRUE(visible("retryButton"));
        EXPECT_FALSE(visible("muteButton"));
        EXPECT_FALSE(visible("captionArea"));
        EXPECT_TRUE(accessibleNamed(text(Key::retry), QAccessible::Button));
    });
}

TEST_F(CallPanelScreenshotTest, DisconnectedOffersRetry) {
    FakePeer& peer = connectPeer();
    // From here on every connection attempt fails, so each reconnect the call schedules fails in
    // turn until it stops at disconnected.
    peers->script.connect = FakePeerScript::Connect::fail;
    peer.fail();
    settle();
    // Time is virtual: jumping to each next deadline runs the reconnect attempts without waiting.
    // nextDeadline is dereferenced unchecked, so the call must keep something scheduled while it
    // is reconnecting.
    while (call->phase() == Phase::reconnecting) {
        scheduler.advanceTo(*scheduler.nextDeadline());
    }
    ASSERT_EQ(call->phase(), Phase::disconnected);
    shoot("disconnected", [&] {
        EXPECT_EQ(statusName(), text(Key::disconnected));
        EXPECT_TRUE(visible("retryButton"));
        EXPECT_FALSE(visible("privateVoiceMicrophoneError"));
    });
}

// The controller clears a failed microphone route with every teardown of a connection, so the
// failure line shows while a connection lives, never once the call is disconnected.
TEST_F(CallPanelScreenshotTest, MicrophoneFailureLine) {
    FakePeer& peer = goLive();
    // The third argument reports the route as failed, which sets microphoneSelectionFailed.
    peer.reportMicrophones({{"mic-a", "Desk Microphone"}}, "mic-a", true);
    converse(peer);
    settle();
    ASSERT_TRUE(call->microphoneSelectionFailed());
    shoot("microphone-failure", [&] {
        EXPECT_TRUE(visible("privateVoiceMicrophoneError"));
        const auto error = accessibleWithIdentifier("privateVoiceMicrophoneError");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->name, text(Key::microphoneSelectionFailed));
        expectNothingSpokenIsAnIdentifier();
        // The portrait's width must match, within a pixel, the diameter CallPanelSize gives for
        // the current view size with its third argument true, at both sizes.
        EXPECT_NEAR(item("portrait")->width(),
                    ui::CallPanelSize::of(view->width(), view->height(), true).portraitDiameter, 1);
    });
}

TEST_F(CallPanelScreenshotTest, EndedWithCaptions) {
    FakePeer& peer = goLive();
    converse(peer);
    settle();
    // Only the call's ended state matters here, so endCall's result is cast to void.
    static_cast<void>(endCall(false));
    ASSERT_EQ(call->phase(), Phase::ended);
    shoot("ended-captions", [&] {
        EXPECT_EQ(statusName(), text(Key::ended));
        EXPECT_FALSE(visible("muteButton"));
        EXPECT_FALSE(visible("retryButton"));
        EXPECT_FALSE(visible("privateVoiceMicrophoneMenu"));
        EXPECT_TRUE(visible("captionList"));
        EXPECT_TRUE(visible("closeButton"));
        EXPECT_TRUE(accessibleNamed(text(Key::close), QAccessible::Button));
        EXPECT_FALSE(accessibleNamed(text(Key::end), QAccessible::Button));
    });
}

TEST_F(CallPanelScreenshotTest, ArabicIsLaidOutRightToLeft) {
    create([] {
        VoiceGrant grant = defaultGrant();
        grant.locale = "ar";
        grant.agentName = "سارة";
        return grant;
    }());
    FakePeer& peer = goLive();
    peer.event(userDone("user-1", "ما هو موعد أول قطار إلى الإسكندرية غدًا؟"));
    peer.event(agentDelta("agent-1", "يغادر أول قطار في الساعة السادسة"));
    peer.speechLevel(0.05);
    settle();
    shoot("arabic-rtl", [&] {
        EXPECT_TRUE(model->rightToLeft());
        EXPECT_EQ(statusName(), text(Key::speaking));
        // Mirrored: the end button sits left of the mute button.
        const QQuickItem* mute = item("muteButton");
        const QQuickItem* end = item("endButton");
        ASSERT_TRUE(mute && end);
        EXPECT_LT(end->mapToScene({0, 0}).x(), mute->mapToScene({0, 0}).x());
    });
}

// One locale's inputs: an agent name, one line from each speaker in that language, and whether the
// panel must lay out right to left.
struct Direction {
    const char* locale;
    const char* agentName;
    const char* userText;
    const char* agentText;
    bool rightToLeft;
};

class PanelDirectionTest : public CallPanelScreenshotTest,
                           public ::testing::WithParamInterface<Direction> {
  protected:
    // How far `inner` sits from `outer`'s leading edge: the left edge, or the right edge in a
    // right-to-left layout. Popups give their own position within the item they open from.
    double leadingGap(double innerLeft, double innerWidth, double outerLeft, double outerWidth) {
        // For example, left to right, an inner item at x 30 in an outer one at x 0 gives 30. Right
        // to left, an outer item spanning 0 to 360 and an inner one ending at 330 also gives 30.
        return GetParam().rightToLeft ? (outerLeft + outerWidth) - (innerLeft + innerWidth)
                                      : innerLeft - outerLeft;
    }
    double leadingGap(const QQuickItem* inner, const QQuickItem* outer) {
        return leadingGap(inner->mapToScene({0, 0}).x(), inner->width(),
                          outer->mapToScene({0, 0}).x(), outer->width());
    }
    double popupLeadingGap(const QObject* popup, const QQuickItem* opener) {
        // A popup's x and width are relative to its opener, so the opener's own left edge counts
        // as 0.
        return leadingGap(popup->property("x").toDouble(), popup->property("width").toDouble(), 0,
                          opener->width());
    }
};

TEST_P(PanelDirectionTest, SpeakerLinesTheMicrophoneMenuAndItsTipStartAtTheLeadingEdge) {
    const Direction direction = GetParam();
    create([&] {
        VoiceGrant grant = defaultGrant();
        grant.locale = direction.locale;
        grant.agentName = direction.agentName;
        return grant;
    }());
    FakePeer& peer = goLive();
    peer.reportMicrophones({{"mic-a", "Desk Microphone"}, {"mic-b", "USB Headset"}}, "mic-b",
                           false);
    peer.event(userDone("user-1", direction.userText));
    peer.event(agentDelta("agent-1", direction.agentText));
    settle();
    // Shown only after the events, at the default size that the screenshot name records as
    // 360x520.
    showPanel();
    ASSERT_EQ(model->rightToLeft(), direction.rightToLeft);
    const std::string name = std::string("direction-") + direction.locale;
    screenshot(name + "-360x520");

    // Each row's speaker line sits at the row's leading edge: the list's margin of 20 plus
    // the row's padding of 10.
    const QQuickItem* list = item("captionListView");
    // The list's rows are items of its content, not children of the panel's objects.
    std::vector<const QQuickItem*> speakers;
    // Recurses through every descendant, because rows sit inside the list's content item. Only
    // visible speaker lines count, so the one user row and the one agent row give two.
    const std::function<void(const QQuickItem*)> collect = [&](const QQuickItem* parent) {
        for (const QQuickItem* child : parent->childItems()) {
            if (child->objectName() == QLatin1String("captionSpeaker") && child->isVisible()) {
                speakers.push_back(child);
            }
            collect(child);
        }
    };
    collect(list);
    ASSERT_EQ(speakers.size(), 2U);
    for (const QQuickItem* speaker : speakers) {
        EXPECT_NEAR(leadingGap(speaker, list), 30, 1)
            << speaker->property("text").toString().toStdString();
    }

    // The tip, on hovering the menu button, opens at the button's leading edge.
    QQuickItem* button = item("privateVoiceMicrophoneMenu");
    QObject* tip = hoverMicrophoneMenu();
    ASSERT_TRUE(tip && tip->property("opened").toBool());
    screenshot(name + "-tip");
    // The tip's leading edge meets the button's leading edge within a pixel, and its text must
    // align to the leading side.
    EXPECT_NEAR(popupLeadingGap(tip, button), 0, 1);
    const auto* tipText = tip->property("contentItem").value<QQuickItem*>();
    EXPECT_EQ(tipText->property("effectiveHorizontalAlignment").toInt(),
              direction.rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    QTest::mouseMove(view.get(), QPoint(2, 2));

    // The menu opens at the button's leading edge, its check marks before the names.
    click(button);
    QObject* menu = microphoneChoices();
    ASSERT_TRUE(menu->property("opened").toBool());
    screenshot(name + "-menu");
    EXPECT_NEAR(popupLeadingGap(menu, button), 0, 1);
    // Entry 3 is the device reported in use: entries run from the one titled with the microphone
    // label, to the system default, then the two devices in the order reported.
    const QQuickItem* checked = menuEntry(3);
    ASSERT_TRUE(checked->property("checked").toBool());
    const auto* mark = checked->property("indicator").value<QQuickItem*>();
    const auto* label = checked->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(mark && label);
    // A quarter of the entry's width is the allowance for the mark to count as sitting at the
    // leading edge. The gap is measured within the entry, not the scene.
    EXPECT_LT(leadingGap(mark, checked), checked->width() / 4);
    // The name starts past the mark: the label's padding on the leading side holds it.
    const double labelLeadingPadding =
        label->property(direction.rightToLeft ? "rightPadding" : "leftPadding").toDouble();
    EXPECT_GE(leadingGap(label, checked) + labelLeadingPadding,
              leadingGap(mark, checked) + mark->width());
}

INSTANTIATE_TEST_SUITE_P(
    Copies,
    PanelDirectionTest,
    ::testing::Values(Direction{"en", "Mira", "When does the first train leave?",
                                "The first train leaves at six", false},
                      Direction{"ar", "سارة", "ما هو موعد أول قطار إلى الإسكندرية غدًا؟",
                                "يغادر أول قطار في الساعة السادسة", true},
                      Direction{"he", "נועה", "מתי יוצאת הרכבת הראשונה לחיפה מחר?",
                                "הרכבת הראשונה יוצאת בשש", true}),
    [](const ::testing::TestParamInfo<Direction>& param) {
        // Each instance is named by its locale, so locales in this list must be unique.
        return std::string(param.param.locale);
    });

TEST_F(CallPanelScreenshotTest, Japanese) {
    create([] {
        VoiceGrant grant = defaultGrant();
        grant.locale = "ja";
        grant.agentName = "さくら";
        return grant;
    }());
    FakePeer& peer = goLive();
    peer.event(userDone("user-1", "明日の京都の天気を教えてください。"));
    peer.event(agentDone("agent-1", "明日の京都は晴れ、最高気温は二十四度の予報です。"));
    settle();
    shoot("japanese", [&] {
        EXPECT_FALSE(model->rightToLeft());
        EXPECT_EQ(statusName(), text(Key::listening));
        // A kana name has no case, so the initial is its first character unchanged.
        EXPECT_EQ(item("initial")->property("text").toString(), "さ");
    });
}

TEST_F(CallPanelScreenshotTest, LightAndDarkAppearances) {
    for (const std::string appearance : {"light", "dark"}) {
        create([&] {
            VoiceGrant grant = defaultGrant();
            grant.appearance = appearance;
            return grant;
        }());
        FakePeer& peer = goLive();
        converse(peer);
        settle();
        // Reset so that shoot builds a fresh view for this appearance's call with showPanel,
        // instead of resizing one left from goLive or from the previous pass.
        view.reset();
        shoot("appearance-" + appearance, [&] {
            const QImage picture = grab();
            // The canvas colour at the top left corner.
            EXPECT_EQ(picture.pixelColor(2, 2),
                      appearance == "dark" ? QColor(0x1A, 0x1A, 0x1A) : QColor(0xFC, 0xFC, 0xFD));
        });
        // The caption list's scroll bar and the microphone menu's tip take the scheme too.
        const ui::CallPalette palette = ui::CallPalette::make(
            appearance == "dark" ? ui::ColorScheme::dark : ui::ColorScheme::light, "", std::nullopt,
            std::nullopt);
        QQuickItem* scrollBar = item("captionScrollBar");
        ASSERT_TRUE(scrollBar);
        const auto* handle = scrollBar->property("contentItem").value<QQuickItem*>();
        EXPECT_EQ(handle->property("color").value<QColor>(), palette.secondary);
        // shoot left the view at the short size, so it is set back to tall before hovering.
        resize(kTall);
        QObject* tip = hoverMicrophoneMenu();
        ASSERT_TRUE(tip && tip->property("opened").toBool());
        screenshot("appearance-" + appearance + "-tip");
        const auto* tipBackground = tip->property("background").value<QQuickItem*>();
        EXPECT_EQ(tipBackground->property("color").value<QColor>(), palette.canvas);
        const auto* tipText = tip->property("contentItem").value<QQuickItem*>();
        EXPECT_EQ(tipText->property("color").value<QColor>(), palette.ink);
        QTest::mouseMove(view.get(), QPoint(2, 2));
        // Shown, as while the list scrolls.
        scrollBar->setProperty("active", true);
        screenshot("appearance-" + appearance + "-scroll-bar");
        // View and model are both released at the end of each pass, so the next create starts
        // without any panel left from this one.
        view.reset();
        model.reset();
    }
}

TEST_F(CallPanelScreenshotTest, HostColouredWithRoundedCorners) {
    // The host gives its canvas and ink as CSS rgb() text along with corner radii. setCorners then
    // rounds only the top left and top right corners.
    style->setChrome(VoiceDockChrome{"rgb(32, 36, 52)", "rgb(226, 229, 240)", {12, 12, 0, 0}});
    style->setCorners(12, ui::VoiceHostStyle::topLeft | ui::VoiceHostStyle::topRight, true);
    FakePeer& peer = goLive();
    converse(peer);
    peer.speechLevel(0.1);
    settle();
    shoot("host-coloured", [&] {
        const QImage picture = grab();
        // Sampled at the top centre, 4 pixels down, away from the rounded corners.
        EXPECT_EQ(picture.pixelColor(picture.width() / 2, 4), QColor(32, 36, 52));
        // The rounded top corners show what is behind the panel (the offscreen surface has no
        // alpha channel: black); the square bottom corners are canvas.
        const QColor canvas(32, 36, 52);
        EXPECT_NE(picture.pixelColor(0, 0), canvas);
        EXPECT_NE(picture.pixelColor(picture.width() - 1, 0), canvas);
        EXPECT_EQ(picture.pixelColor(0, picture.height() - 1), canvas);
        EXPECT_EQ(picture.pixelColor(picture.width() - 1, picture.height() - 1), canvas);
    });
}

TEST_F(CallPanelScreenshotTest, TiravoBrand) {
    create([] {
        VoiceGrant grant = defaultGrant();
        grant.brand = "tiravo";
        grant.appearance = "dark";
        return grant;
    }());
    FakePeer& peer = goLive();
    peer.event(agentDelta("agent-1", "Hello! How can I help you today?"));
    peer.speechLevel(0.4);
    settle();
    // The model passes the grant's brand through unchanged.
    shoot("brand-tiravo", [&] { EXPECT_EQ(model->brand(), "tiravo"); });
}

TEST_F(CallPanelScreenshotTest,
       TheMicrophoneMenuListsTheSystemDefaultFirstAndChecksTheDeviceInUse) {
    FakePeer& peer = goLive();
    peer.reportMicrophones({{"mic-a", "Desk Microphone"}, {"mic-b", "USB Headset"}}, "mic-b",
                           false);
    settle();
    showPanel();
    click(item("privateVoiceMicrophoneMenu"));
    screenshot("microphone-menu-360x520");

    QObject* menu = microphoneChoices();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->property("opened").toBool());
    EXPECT_THAT(menuEntries(),
                ::testing::ElementsAre(std::pair(text(Key::microphone), false),
                                       std::pair(text(Key::systemDefaultMicrophone), false),
                                       std::pair(QString("Desk Microphone"), false),
                                       std::pair(QString("USB Headset"), true)));

    // Choosing the first device.
    click(menuEntry(2));
    settle();
    EXPECT_EQ(call->selectedMicrophoneID(), "mic-a");
    render();
    click(item("privateVoiceMicrophoneMenu"));
    EXPECT_THAT(menuEntries(),
                ::testing::ElementsAre(std::pair(text(Key::microphone), false),
                                       std::pair(text(Key::systemDefaultMicrophone), false),
                                       std::pair(QString("Desk Microphone"), true),
                                       std::pair(QString("USB Headset"), false)));
}

TEST_F(CallPanelScreenshotTest, APickTheCallRefusesLeavesTheDeviceInUseChecked) {
    FakePeer& peer = goLive();
    // The last route already failed: a second refusal changes nothing the call shows.
    peer.reportMicrophones({{"mic-a", "Desk Microphone"}, {"mic-b", "USB Headset"}}, "mic-b", true);
    // With switches refused, picking the first device (index 2) and then the system default (index
    // 1) must each leave mic-b in use and checked.
    peer.script.microphoneSwitches = false;
    settle();
    showPanel();
    for (const int refused : {2, 1}) {
        click(item("privateVoiceMicrophoneMenu"));
        ASSERT_TRUE(microphoneChoices()->property("opened").toBool());
        click(menuEntry(refused));
        settle();
        render();
        EXPECT_EQ(call->selectedMicrophoneID(), "mic-b");
        click(item("privateVoiceMicrophoneMenu"));
        EXPECT_THAT(menuEntries(),
                    ::testing::ElementsAre(std::pair(text(Key::microphone), false),
                                           std::pair(text(Key::systemDefaultMicrophone), false),
                                           std::pair(QString("Desk Microphone"), false),
                                           std::pair(QString("USB Headset"), true)))
            << "after refusing entry " << refused;
        // Closed through QML, so each pass opens the menu afresh from its button.
        QMetaObject::invokeMethod(microphoneChoices(), "close");
        render();
    }
}

TEST_F(CallPanelScreenshotTest, ReducedMotionKeepsTheRingSteadyAndSkipsTheEasing) {
    FakePeer& peer = goLive();
    showPanel();
    // Turned on after the panel is shown, so the live panel must pick up the change.
    desktop().setReduceMotion(true);
    peer.event(agentDelta("agent-1", "Hello"));
    peer.speechLevel(0.01);
    // One turn of the call and of Qt, no time for any easing.
    settle();
    QCoreApplication::processEvents();
    const QQuickItem* glow = item("speechGlow");
    // With reduced motion the glow takes the mapped level at once instead of easing towards it,
    // and the ring keeps its steady width.
    EXPECT_DOUBLE_EQ(glow->property("shownLevel").toDouble(), ui::SpeechGlow::level(0.01));
    EXPECT_DOUBLE_EQ(glow->property("ringWidth").toDouble(), ui::SpeechGlow::kSteadyRingWidth);
    screenshot("reduced-motion-360x520");

    desktop().setReduceMotion(false);
    render();
    // Turning reduced motion off lets the ring width move from the steady value; 12.47 is the
    // width expected at the next render, within 0.005.
    EXPECT_NEAR(glow->property("ringWidth").toDouble(), 12.47, 0.005);
}

}  // namespace
}  // namespace voicedock::testing
